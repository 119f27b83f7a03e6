// Printing goes through the shell, which decides whether it is allowed.
(function () {
  window.print = function print() {
    return window.__MERVO_BRIDGE__.invoke('plugin:webview|print');
  };
})();
