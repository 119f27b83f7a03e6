// The global `ipc` object: posts one text to the shell's "ipc" message
// handler. Some engines define it themselves; here the handler lives in
// the shell's isolated script world, so this hands the text to that world,
// which posts it. Frozen, and with what it calls taken now, before page
// scripts can replace them.
(function () {
  if ('ipc' in window) {
    return;
  }
  const callEvent = "@@wire.CALL_EVENT@@";
  const root = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Event = CustomEvent;
  const apply = Reflect.apply;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (message) => {
        apply(dispatch, root, [new Event(callEvent, { detail: { text: String(message) } })]);
      },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
