// Page world, every frame: each dialog function announces itself, and says
// when it is over, whatever it answers or throws.
(() => {
  for (const name of ['alert', 'confirm', 'prompt']) {
    const original = window[name];
    if (typeof original !== 'function') continue;
    const announced = { [name](...args) {
      document.dispatchEvent(new Event('mervo-dialog-opening'));
      try {
        return Reflect.apply(original, window, args);
      } finally {
        document.dispatchEvent(new Event('mervo-dialog-closed'));
      }
    } }[name];
    Object.defineProperty(window, name, { value: announced, writable: true, configurable: true });
  }
})();
