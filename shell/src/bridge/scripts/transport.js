// The bridge's transport in the page: `postMessage` encodes one call and
// hands it, as an event on the document, to the shell's half of the
// transport in its isolated script world, which holds the invoke key and
// talks to the shell. Answers come back as events and reach the callbacks.
// Nothing here holds a secret, so nothing a page hooks can reveal one; the
// functions and objects used are still taken now, before page scripts run.
// The engine does not promise which of the two halves starts first, so
// calls wait here until the world has said that it listens.
//
// Calls made in one turn cross to the world together, as one batch, once
// the turn's script has run (a lone call crosses alone, as it always did).
// Large bytes never cross to the world: the page uploads a large bytes
// payload itself, with the ticket the world obtains for its call, and
// collects bytes results and large channel messages itself, with the
// capability it is told; where the page may not reach the shell's scheme,
// it hands that work back to the world.
(function () {
  const callEvent = "@@wire.CALL_EVENT@@";
  const replyEvent = "@@wire.REPLY_EVENT@@";
  const partSeparator = "@@wire.PART_SEPARATOR@@";
  const idSeparator = "@@wire.ID_SEPARATOR@@";
  const batchTag = "@@wire.BATCH_TAG@@";
  const heldTag = "@@wire.HELD_TAG@@";
  const channelTag = "@@wire.CHANNEL_TAG@@";
  const uploadTag = "@@wire.UPLOAD_TAG@@";
  const inlineTag = "@@wire.INLINE_TAG@@";
  const heldAddress = "@@wire.HELD_ADDRESS@@";
  const uploadAddress = "@@wire.UPLOAD_ADDRESS@@";
  const uploadHeader = "@@wire.UPLOAD_HEADER@@";
  const bodyLengthHeader = "@@wire.BODY_LENGTH_HEADER@@";
  const responseHeader = "@@wire.RESPONSE_HEADER@@";
  const responseError = "@@wire.RESPONSE_ERROR@@";
  const uploadFromBytes = "@@wire.UPLOAD_FROM_BYTES@@";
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
  const toLowerCase = String.prototype.toLowerCase;
  const later = window.queueMicrotask;
  const fetchFrom = window.fetch;
  const then = Promise.prototype.then;
  const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const headerValue = Headers.prototype.get;
  const readText = Response.prototype.text;
  const readBytes = Response.prototype.arrayBuffer;
  const Table = Map;
  const tableGet = Map.prototype.get;
  const tableSet = Map.prototype.set;
  const tableDelete = Map.prototype.delete;
  const tableSize = Object.getOwnPropertyDescriptor(Map.prototype, 'size').get;
  const reportError = console.error;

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
        headers: options && options.headers ? stringify(options.headers) : '{}',
        body: encodePayload(payload),
      };
    } catch (reason) {
      bridge.runCallback(error, String(reason));
      return;
    }
    if (worldReady) {
      send(call);
    } else {
      waiting.push(call);
    }
  }

  function toWorld(detail) {
    apply(dispatch, root, [new Event(callEvent, { detail })]);
  }

  // The first call of text in a turn goes at once; the calls of text that
  // follow it in the same turn wait here for the turn's end and go together.
  // Any other call goes at once, after those waiting, so that calls reach
  // the shell in the order made.
  let queued = [];
  let turnBegun = false;

  function endTurn() {
    turnBegun = false;
    flush();
  }

  function send(call) {
    if (typeof call.body !== 'string') {
      flush();
      if (call.body.byteLength >= uploadFromBytes && isId(call.callback) && isId(call.error)) {
        startUpload(call);
      } else {
        toWorld(call);
      }
      return;
    }
    const text = asText(call);
    // A command holding the separator would not come apart in a batch.
    if (typeof text !== 'string' || apply(indexOf, call.cmd, [partSeparator]) >= 0) {
      flush();
      toWorld(text);
      return;
    }
    if (!turnBegun) {
      turnBegun = true;
      apply(later, window, [endTurn]);
      toWorld(text);
      return;
    }
    queued[queued.length] = text;
  }

  function flush() {
    const calls = queued;
    if (calls.length === 0) {
      return;
    }
    queued = [];
    if (calls.length === 1) {
      toWorld(calls[0]);
      return;
    }
    let text = batchTag;
    for (let i = 0; i < calls.length; i += 1) {
      text += partSeparator + calls[i];
    }
    toWorld(text);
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

  function isId(value) {
    return Number.isInteger(value) && value >= 0 && value <= 0xffffffff;
  }

  // Large bytes payloads waiting for their ticket, under the call's
  // callback id and its error id.
  const uploads = new Table();

  function startUpload(call) {
    apply(tableSet, uploads, [call.callback, call]);
    apply(tableSet, uploads, [call.error, call]);
    toWorld({ upload: true, cmd: call.cmd, callback: call.callback, error: call.error, headers: call.headers });
  }

  function takeUpload(id) {
    const call = apply(tableGet, uploads, [id]);
    if (call !== undefined) {
      apply(tableDelete, uploads, [call.callback]);
      apply(tableDelete, uploads, [call.error]);
    }
    return call;
  }

  // The answer of a scheme request: { ok, value } with the value parsed.
  function readResponse(response) {
    const headers = apply(responseHeaders, response, []);
    const ok = apply(headerValue, headers, [responseHeader]) !== responseError;
    const type = apply(toLowerCase, String(apply(headerValue, headers, ['Content-Type']) || ''), []);
    if (apply(indexOf, type, ['application/json']) === 0) {
      return apply(then, apply(readText, response, []), [(text) => ({ ok, value: parse(text) })]);
    }
    if (apply(indexOf, type, ['text/plain']) === 0) {
      return apply(then, apply(readText, response, []), [(text) => ({ ok, value: text })]);
    }
    return apply(then, apply(readBytes, response, []), [(bytes) => ({ ok, value: bytes })]);
  }

  // Requests the shell's scheme; a request that never got an answer (the
  // page's content security policy refused it, say) goes to refused.
  function request(address, init, answered, refused) {
    const unreadable = (reason) => answered({ ok: false, value: String(reason) });
    let pending;
    try {
      pending = apply(fetchFrom, window, [address, init]);
    } catch (reason) {
      refused(reason);
      return;
    }
    apply(then, pending, [(response) => {
      let read;
      try {
        read = readResponse(response);
      } catch (reason) {
        unreadable(reason);
        return;
      }
      apply(then, read, [answered, unreadable]);
    }, refused]);
  }

  function upload(call, ticket) {
    const headers = { [uploadHeader]: ticket, [bodyLengthHeader]: String(call.body.byteLength) };
    request(uploadAddress, { method: 'POST', body: call.body, headers },
      (answer) => bridge.runCallback(answer.ok ? call.callback : call.error, answer.value),
      () => toWorld({ uploadBytes: ticket, callback: call.callback, error: call.error, body: call.body }));
  }

  // Held data: a bytes result (index undefined) or a channel message.
  function collect(id, error, dataId, capability, index) {
    request(heldAddress + capability, { method: 'GET' }, (answer) => {
      if (index === undefined) {
        bridge.runCallback(answer.ok ? id : error, answer.value);
      } else if (answer.ok) {
        bridge.runCallback(id, { message: answer.value, index });
      } else {
        apply(reportError, console, [answer.value]);
      }
    }, () => toWorld({ collect: dataId, id, error, index }));
  }

  // "<a> <b> <rest>" of an entry's value, after its tag.
  function fields(value) {
    const first = apply(indexOf, value, [' ']);
    const second = apply(indexOf, value, [' ', first + 1]);
    return [apply(slice, value, [1, first]), apply(slice, value, [first + 1, second]),
      apply(slice, value, [second + 1])];
  }

  function answer(id, value) {
    const tag = value[0];
    if (tag === heldTag || tag === channelTag) {
      const [number, dataId, capability] = fields(value);
      if (tag === heldTag) {
        collect(id, Number(number), dataId, capability, undefined);
      } else {
        collect(id, undefined, dataId, capability, Number(number));
      }
      return;
    }
    if (tag === uploadTag || tag === inlineTag) {
      const call = takeUpload(id);
      if (call !== undefined) {
        if (tag === uploadTag) {
          upload(call, apply(slice, value, [1]));
        } else {
          toWorld(call);
        }
      }
      return;
    }
    if (apply(tableSize, uploads, []) !== 0) {
      takeUpload(id);
    }
    bridge.runCallback(id, parse(value));
  }

  // Answer entries: "<id>" NUL "<value>", joined by NUL. What one callback
  // throws is reported as it would be alone, and keeps no other entry from
  // its callback.
  function answerAll(entries) {
    let at = 0;
    while (at < entries.length) {
      const idEnd = apply(indexOf, entries, [partSeparator, at]);
      if (idEnd < 0) {
        return;
      }
      let valueEnd = apply(indexOf, entries, [partSeparator, idEnd + 1]);
      if (valueEnd < 0) {
        valueEnd = entries.length;
      }
      try {
        answer(Number(apply(slice, entries, [at, idEnd])), apply(slice, entries, [idEnd + 1, valueEnd]));
      } catch (reason) {
        apply(later, window, [() => {
          throw reason;
        }]);
      }
      at = valueEnd + 1;
    }
  }

  let worldReady = false;
  const waiting = [];

  apply(listen, root, [replyEvent, (event) => {
    const answers = event.detail;
    if (typeof answers === 'string') {
      answerAll(answers);
      return;
    }
    if (answers === null || typeof answers !== 'object') {
      return;
    }
    if (answers.ready === true) {
      if (!worldReady) {
        worldReady = true;
        for (const call of waiting.splice(0)) {
          send(call);
        }
      }
      return;
    }
    let value;
    if (apply(hasOwn, answers, ['value'])) {
      value = answers.value;
    } else if (apply(hasOwn, answers, ['bytes'])) {
      value = answers.bytes;
    } else {
      value = parse(answers.json);
    }
    bridge.runCallback(answers.id, value);
  }]);

  Object.defineProperty(bridge, 'postMessage', { value: postMessage });
  // Asks a world that started first to say so.
  apply(dispatch, root, [new Event(callEvent, { detail: { hello: true } })]);
})();
