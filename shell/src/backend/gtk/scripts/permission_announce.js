// Page world, every frame: each call that may make the engine ask
// announces itself before it runs, and again once it is over, whatever it
// answers or throws. The functions it uses are taken before page script
// runs.
(() => {
  const dispatch = EventTarget.prototype.dispatchEvent;
  const then = Promise.prototype.then;
  const PlainEvent = Event;
  const announce = (phase, family) => {
    Reflect.apply(dispatch, document, [new PlainEvent('mervo-permission-' + phase + '-' + family)]);
  };
  const replace = (owner, name, wrapped) => {
    Object.defineProperty(owner, name, { value: { [name](...args) { return wrapped(this, args); } }[name],
                                         writable: true, configurable: true });
  };
  const wrapPromise = (owner, name, family) => {
    const original = owner && owner[name];
    if (typeof original !== 'function') return;
    replace(owner, name, (self, args) => {
      announce('asking', family);
      let result;
      try {
        result = Reflect.apply(original, self, args);
      } catch (error) {
        announce('settled', family);
        throw error;
      }
      const settled = () => announce('settled', family);
      if (result instanceof Promise) Reflect.apply(then, result, [settled, settled]);
      else settled();
      return result;
    });
  };
  const wrapCallbacks = (owner, name, family) => {
    const original = owner && owner[name];
    if (typeof original !== 'function') return;
    replace(owner, name, (self, args) => {
      announce('asking', family);
      let done = false;
      const settleThen = (callback) => function(...values) {
        if (!done) { done = true; announce('settled', family); }
        if (typeof callback === 'function') return Reflect.apply(callback, this, values);
      };
      const [success, failure, ...rest] = args;
      try {
        return Reflect.apply(original, self, [settleThen(success), settleThen(failure), ...rest]);
      } catch (error) {
        announce('settled', family);
        throw error;
      }
    });
  };
  const devices = globalThis.MediaDevices && MediaDevices.prototype;
  wrapPromise(devices, 'getUserMedia', 'media');
  wrapPromise(devices, 'getDisplayMedia', 'screen');
  wrapPromise(devices, 'enumerateDevices', 'devices');
  const clipboard = globalThis.Clipboard && Clipboard.prototype;
  wrapPromise(clipboard, 'read', 'clipboard');
  wrapPromise(clipboard, 'readText', 'clipboard');
  const location = globalThis.Geolocation && Geolocation.prototype;
  wrapCallbacks(location, 'getCurrentPosition', 'location');
  wrapCallbacks(location, 'watchPosition', 'location');
})();
