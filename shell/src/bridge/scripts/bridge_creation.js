// Creates the platform flag and the bridge object. Runs first in every page.
(function () {
  Object.defineProperty(window, 'isMervoDesktop', {
    value: true,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  if (!('__MERVO_BRIDGE__' in window)) {
    Object.defineProperty(window, '__MERVO_BRIDGE__', {
      value: { plugins: {} },
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }
})();
