// The bridge's core: the callback registry, `invoke` and `convertFileSrc`.
(function () {
  const bridge = window.__MERVO_BRIDGE__;
  const callbacks = new Map();

  // Ids come from the cryptographic random source, drawn a few at a time:
  // a call takes two.
  const ids = new Uint32Array(64);
  let nextId = ids.length;

  function uid() {
    if (nextId === ids.length) {
      window.crypto.getRandomValues(ids);
      nextId = 0;
    }
    const id = ids[nextId];
    ids[nextId] = 0;
    nextId += 1;
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once = false) {
    let identifier = uid();
    while (callbacks.has(identifier)) {
      identifier = uid();
    }
    callbacks.set(identifier, (data) => {
      if (once) {
        unregisterCallback(identifier);
      }
      return callback && callback(data);
    });
    return identifier;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[Mervo] Couldn't find callback id ${id}. ` +
          'This happens when the page reloads while the shell is still answering a call.',
      );
    }
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
  }

  // Calls made before the bridge's `ipc` exists wait here, in order.
  const pendingActions = [];
  let polling = false;

  function pollForIpc() {
    if ('ipc' in bridge) {
      polling = false;
      for (const action of pendingActions.splice(0)) {
        action();
      }
    } else {
      setTimeout(pollForIpc, 50);
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((failure) => {
        reject(failure);
        unregisterCallback(callback);
      }, true);
      const action = () => bridge.ipc({ cmd, callback, error, payload, options });
      if ('ipc' in bridge && pendingActions.length === 0) {
        action();
      } else {
        pendingActions.push(action);
        if (!polling) {
          polling = true;
          pollForIpc();
        }
      }
    });
  }

  const members = {
    convertFileSrc,
    transformCallback,
    unregisterCallback,
    runCallback,
    callbacks,
    invoke,
  };
  for (const [name, value] of Object.entries(members)) {
    Object.defineProperty(bridge, name, { value });
  }
})();
