// The bridge pattern record, deep-frozen. This shell runs in the plain
// ("brownfield") mode: calls go straight to the transport.
(function () {
  function deepFreeze(object) {
    for (const name of Reflect.ownKeys(object)) {
      const value = object[name];
      if ((value && typeof value === 'object') || typeof value === 'function') {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }
  Object.defineProperty(window, '__MERVO_PATTERN__', {
    value: deepFreeze({ pattern: "@@PATTERN@@" }),
  });
})();
