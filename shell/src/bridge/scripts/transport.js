// The bridge's transport: `postMessage` sends one call to the shell.
// Each call is a fetch POST on the private `ipc` scheme; after the first
// failed request the page uses the `ipc` script message handler for good.
// The invoke key stays in this closure, outside the defined function, so
// the function's source text does not reveal it.
(function () {
  const invokeKey = "@@INVOKE_KEY@@";
  const osName = "@@OS_NAME@@";
  const fetchChannelDataCommand = "@@FETCH_CHANNEL_DATA_COMMAND@@";
  const toIpcHook = '__MERVO_TO_IPC__';
  const bridge = window.__MERVO_BRIDGE__;
  const messageChannel = window.ipc;
  // Engines that cannot serve custom schemes to fetch use an http form.
  const ipcBase =
    osName === 'windows' || osName === 'android' ? 'http://ipc.localhost/' : 'ipc://localhost/';
  let useCustomProtocol = true;

  function replacer(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (
      value !== null &&
      typeof value === 'object' &&
      typeof value[toIpcHook] === 'function'
    ) {
      return value[toIpcHook]();
    }
    return value;
  }

  // Raw bytes for an ArrayBuffer, a view or an array; JSON text otherwise.
  function encodePayload(payload) {
    if (payload instanceof ArrayBuffer) {
      return { raw: true, data: new Uint8Array(payload) };
    }
    if (ArrayBuffer.isView(payload)) {
      return {
        raw: true,
        data: new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength),
      };
    }
    if (Array.isArray(payload)) {
      return { raw: true, data: Uint8Array.from(payload) };
    }
    const text = JSON.stringify(payload === undefined ? {} : payload, replacer);
    return { raw: false, data: text === undefined ? 'null' : text };
  }

  function sendOverMessageChannel(message, encoded) {
    const { cmd, callback, error, options } = message;
    messageChannel.postMessage(
      JSON.stringify({
        cmd,
        callback,
        error,
        options: { headers: (options && options.headers) || {} },
        payload: encoded.raw ? Array.from(encoded.data) : JSON.parse(encoded.data),
        raw: encoded.raw,
        invokeKey,
      }),
    );
  }

  function readResponse(response, callback, error) {
    const callbackId = response.headers.get('Mervo-Response') === 'error' ? error : callback;
    const contentType = (response.headers.get('Content-Type') || '').split(';')[0].trim();
    let body;
    if (contentType === 'application/json') {
      body = response.json();
    } else if (contentType === 'text/plain') {
      body = response.text();
    } else {
      body = response.arrayBuffer();
    }
    return body.then(
      (value) => bridge.runCallback(callbackId, value),
      (reason) => bridge.runCallback(error, String(reason)),
    );
  }

  function postMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    let encoded;
    try {
      encoded = encodePayload(payload);
    } catch (reason) {
      bridge.runCallback(error, String(reason));
      return;
    }
    if (!useCustomProtocol) {
      sendOverMessageChannel(message, encoded);
      return;
    }
    const headers = new Headers((options && options.headers) || {});
    headers.set('Content-Type', encoded.raw ? 'application/octet-stream' : 'application/json');
    headers.set('Mervo-Callback', String(callback));
    headers.set('Mervo-Error', String(error));
    headers.set('Mervo-Invoke-Key', invokeKey);
    fetch(ipcBase + encodeURIComponent(cmd), { method: 'POST', body: encoded.data, headers }).then(
      (response) => readResponse(response, callback, error),
      (reason) => {
        if (!messageChannel) {
          bridge.runCallback(error, String(reason));
          return;
        }
        console.warn(
          `Mervo IPC: the ipc scheme request failed (${reason}); ` +
            'this page now uses the message channel',
        );
        useCustomProtocol = false;
        sendOverMessageChannel(message, encoded);
      },
    );
  }

  Object.defineProperty(bridge, 'postMessage', { value: postMessage });
  // Named here so that every transport-level name lives in one script; the
  // shell's channel delivery scripts call it through `invoke`.
  void fetchChannelDataCommand;
})();
