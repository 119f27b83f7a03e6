// The global `ipc` object: posts one text to the web view's script message
// handler named "ipc". Some engines define it themselves; where the engine
// only offers `window.webkit.messageHandlers.ipc`, this defines it, frozen.
// The handler and its postMessage are captured now, before page scripts
// can replace them.
(function () {
  if ('ipc' in window) {
    return;
  }
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.ipc;
  if (!handler) {
    return;
  }
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (message) => post(message),
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
