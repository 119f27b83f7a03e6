// The bridge's `ipc`: hands a call message to the transport according to
// the pattern. Configurable so that a page can swap the transport out.
(function () {
  const bridge = window.__MERVO_BRIDGE__;
  const pattern = window.__MERVO_PATTERN__.pattern;
  Object.defineProperty(bridge, 'ipc', {
    configurable: true,
    value: function ipc(message) {
      if (pattern === 'brownfield') {
        bridge.postMessage(message);
      } else {
        console.error(`Mervo IPC: the "${pattern}" pattern is not supported by this shell`);
      }
    },
  });
})();
