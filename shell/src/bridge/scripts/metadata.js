// Labels of the page's window and web view.
(function () {
  Object.defineProperty(window.__MERVO_BRIDGE__, 'metadata', {
    value: {
      currentWindow: { label: "@@WINDOW_LABEL@@" },
      currentWebview: { label: "@@WEBVIEW_LABEL@@" },
    },
  });
})();
