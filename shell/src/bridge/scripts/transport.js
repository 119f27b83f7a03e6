// The bridge's transport in the page: `postMessage` encodes one call and
// hands it, as an event on the document, to the shell's half of the
// transport in its isolated script world, which holds the invoke key and
// talks to the shell. Answers come back as events and reach the callbacks.
// Nothing here holds a secret, so nothing a page hooks can reveal one; the
// functions and objects used are still taken now, before page scripts run.
// The engine does not promise which of the two halves starts first, so
// calls wait here until the world has said that it listens.
(function () {
  const callEvent = "@@wire.CALL_EVENT@@";
  const replyEvent = "@@wire.REPLY_EVENT@@";
  const partSeparator = "@@wire.PART_SEPARATOR@@";
  const idSeparator = "@@wire.ID_SEPARATOR@@";
  const toIpcHook = '__MERVO_TO_IPC__';
  const bridge = window.__MERVO_BRIDGE__;
  const root = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Event = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const hasOwn = Object.prototype.hasOwnProperty;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;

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

  // An ArrayBuffer of the bytes of an ArrayBuffer, a view or an array;
  // JSON text otherwise.
  function encodePayload(payload) {
    if (payload instanceof ArrayBuffer) {
      return payload;
    }
    if (ArrayBuffer.isView(payload)) {
      return payload.buffer.slice(payload.byteOffset, payload.byteOffset + payload.byteLength);
    }
    if (Array.isArray(payload)) {
      return Uint8Array.from(payload).buffer;
    }
    const text = stringify(payload === undefined ? {} : payload, replacer);
    return text === undefined ? 'null' : text;
  }

  function postMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    let call;
    try {
      call = {
        cmd: String(cmd),
        callback,
        error,
        headers: stringify((options && options.headers) || {}),
        body: encodePayload(payload),
      };
    } catch (reason) {
      bridge.runCallback(error, String(reason));
      return;
    }
    if (worldReady) {
      apply(dispatch, root, [new Event(callEvent, { detail: asText(call) })]);
    } else {
      waiting.push(call);
    }
  }

  // A call of text crosses to the world as one text: the ids, then the
  // headers and the body, JSON texts without a separator of their own, and
  // the command last. The engine copies a text between worlds for a
  // fraction of what an object costs.
  function asText(call) {
    const { cmd, callback, error, headers, body } = call;
    if (typeof callback !== 'number' || typeof error !== 'number' || typeof headers !== 'string' ||
        typeof body !== 'string') {
      return call;
    }
    return `${callback}${idSeparator}${error}${partSeparator}${headers}${partSeparator}${body}${partSeparator}${cmd}`;
  }

  let worldReady = false;
  const waiting = [];

  apply(listen, root, [replyEvent, (event) => {
    const answer = event.detail;
    if (typeof answer === 'string') {
      const end = apply(indexOf, answer, [partSeparator]);
      bridge.runCallback(Number(apply(slice, answer, [0, end])), parse(apply(slice, answer, [end + 1])));
      return;
    }
    if (answer === null || typeof answer !== 'object') {
      return;
    }
    if (answer.ready === true) {
      if (!worldReady) {
        worldReady = true;
        for (const call of waiting.splice(0)) {
          apply(dispatch, root, [new Event(callEvent, { detail: asText(call) })]);
        }
      }
      return;
    }
    let value;
    if (apply(hasOwn, answer, ['value'])) {
      value = answer.value;
    } else if (apply(hasOwn, answer, ['bytes'])) {
      value = answer.bytes;
    } else {
      value = parse(answer.json);
    }
    bridge.runCallback(answer.id, value);
  }]);

  Object.defineProperty(bridge, 'postMessage', { value: postMessage });
  // Asks a world that started first to say so.
  apply(dispatch, root, [new Event(callEvent, { detail: { hello: true } })]);
})();
