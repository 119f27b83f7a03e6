// The shell's half of the transport, in the isolated script world of the
// top frame. Page script can neither read this world's globals nor hook
// what it calls, so the invoke key lives here and nowhere else.
//
// Calls come from the page's transport as events on the document and go to
// the shell through this world's `ipc` message handler, which answers each
// one directly; answers go back to the page as events. The handler carries
// texts only, so bytes travel over the `ipc` scheme: bytes payloads are
// POSTed there, and bytes results and large channel messages, held by the
// shell for this page, are fetched from there. When the handler fails
// once, this page sends every later call, and the failed one again, as
// POST requests on the scheme.
(function () {
  const invokeKey = "@@INVOKE_KEY@@";
  // The transport's names, separators and limits (bridge/wire.h), filled
  // in by the build; the size limit becomes a number.
  const messageHandler = "@@wire.MESSAGE_HANDLER@@";
  const callEvent = "@@wire.CALL_EVENT@@";
  const replyEvent = "@@wire.REPLY_EVENT@@";
  const worldGlobal = "@@wire.WORLD_GLOBAL@@";
  const schemeAddress = "@@wire.SCHEME_ADDRESS@@";
  const callbackHeader = "@@wire.CALLBACK_HEADER@@";
  const errorHeader = "@@wire.ERROR_HEADER@@";
  const invokeKeyHeader = "@@wire.INVOKE_KEY_HEADER@@";
  const responseHeader = "@@wire.RESPONSE_HEADER@@";
  const responseError = "@@wire.RESPONSE_ERROR@@";
  const pageTokenHeader = "@@wire.PAGE_TOKEN_HEADER@@";
  const fetchChannelDataCommand = "@@wire.FETCH_CHANNEL_DATA_COMMAND@@";
  const channelDataIdHeader = "@@wire.CHANNEL_DATA_ID_HEADER@@";
  const partSeparator = "@@wire.PART_SEPARATOR@@";
  const idSeparator = "@@wire.ID_SEPARATOR@@";
  const textReplySeparator = "@@wire.TEXT_REPLY_SEPARATOR@@";
  const callKind = "@@wire.CALL_KIND@@";
  const textKind = "@@wire.TEXT_KIND@@";
  const jsonTag = "@@wire.JSON_TAG@@";
  const heldTag = "@@wire.HELD_TAG@@";
  const bytesTag = "@@wire.BYTES_TAG@@";
  const droppedReply = "@@wire.DROPPED_REPLY@@";
  const maxMessageBytes = "@@wire.MAX_MESSAGE_BYTES@@";
  const malformedCall = 'malformed ipc call';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[messageHandler];
  // Names this document to the shell: channel messages and held data made
  // for it reach it and no other page.
  const pageToken = Array.from(window.crypto.getRandomValues(new Uint32Array(4)), (n) =>
    n.toString(16).padStart(8, '0'),
  ).join('');
  let useMessageHandler = Boolean(handler);

  // A JSON answer crosses to the page as one text, the id and the JSON
  // text: the engine copies a text between worlds for a fraction of what an
  // object costs. Other answers cross as objects.
  function deliver(id, detail) {
    if (detail.json !== undefined) {
      document.dispatchEvent(new CustomEvent(replyEvent, { detail: `${id}${partSeparator}${detail.json}` }));
      return;
    }
    detail.id = id;
    document.dispatchEvent(new CustomEvent(replyEvent, { detail }));
  }

  // A call of text that the page sent as one text: the ids, the headers,
  // the body and the command, which alone may hold separators.
  function readCallText(text) {
    const first = text.indexOf(partSeparator);
    const second = first < 0 ? -1 : text.indexOf(partSeparator, first + 1);
    const third = second < 0 ? -1 : text.indexOf(partSeparator, second + 1);
    const space = text.indexOf(idSeparator);
    if (third < 0 || space < 0 || space > first) {
      return null;
    }
    return {
      callback: Number(text.slice(0, space)),
      error: Number(text.slice(space + 1, first)),
      headers: text.slice(first + 1, second),
      body: text.slice(second + 1, third),
      cmd: text.slice(third + 1),
    };
  }

  function failure(message) {
    return { ok: false, json: JSON.stringify(message) };
  }

  function decodeBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes.buffer;
  }

  // The message held by the shell for this page under dataId.
  function collectHeld(dataId) {
    return overScheme({ cmd: fetchChannelDataCommand, callback: 0, error: 0, body: '{}',
      headers: JSON.stringify({ [channelDataIdHeader]: String(dataId) }) });
  }

  // An answer of the message handler: the JSON tag or the failure tag and
  // the JSON text of a result or a failure, or the held tag and the data id
  // of a bytes result.
  function readReply(reply) {
    if (typeof reply !== 'string' || reply === '') {
      return null;
    }
    if (reply[0] === heldTag) {
      return collectHeld(reply.slice(1));
    }
    return { ok: reply[0] === jsonTag, json: reply.slice(1) };
  }

  // A message to the handler is its parts joined into one text, cheaper for
  // the engine to carry than an array; the last part takes the rest.
  function overMessageHandler(call) {
    const parts = [callKind, invokeKey, pageToken, location.href,
      `${call.callback}${idSeparator}${call.error}`, call.headers, call.body, call.cmd];
    return handler.postMessage(parts.join(partSeparator)).then(readReply, (reason) => {
      const message = String((reason && reason.message) || reason);
      if (message.startsWith(droppedReply)) {
        return null;
      }
      console.warn(
        `Mervo IPC: the message handler failed (${message}); this page now uses the ipc scheme`,
      );
      useMessageHandler = false;
      return overScheme(call);
    });
  }

  function overScheme(call) {
    let headers;
    try {
      headers = new Headers(JSON.parse(call.headers));
    } catch (reason) {
      return Promise.resolve(failure(String(reason)));
    }
    const bytes = typeof call.body !== 'string';
    headers.set('Content-Type', bytes ? 'application/octet-stream' : 'application/json');
    headers.set(callbackHeader, String(call.callback));
    headers.set(errorHeader, String(call.error));
    headers.set(invokeKeyHeader, invokeKey);
    headers.set(pageTokenHeader, pageToken);
    return fetch(`${schemeAddress}${encodeURIComponent(call.cmd)}`,
      { method: 'POST', body: call.body, headers }).then(async (response) => {
      const ok = response.headers.get(responseHeader) !== responseError;
      const type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
      if (type === 'application/json') {
        return { ok, json: await response.text() };
      }
      if (type === 'text/plain') {
        return { ok, json: JSON.stringify(await response.text()) };
      }
      return { ok, bytes: await response.arrayBuffer() };
    }, (reason) => failure(String(reason)));
  }

  // A character takes at most three bytes once the shell reads it; the shell
  // counts every part of a message, the page address and the fixed parts
  // too, and cannot answer a message larger than its limit.
  function textMessageSize(...texts) {
    let characters = 0;
    for (const text of texts) {
      characters += text.length;
    }
    return characters * 3 + 256;
  }

  // One call, answered once: { ok, json } or { ok, bytes }, or null for a
  // call that the shell dropped. A call whose parts would not come apart
  // again fails rather than take the message handler.
  function transmit(call, joinable) {
    const size = typeof call.body === 'string'
      ? textMessageSize(call.body, call.headers, call.cmd, location.href)
      : call.body.byteLength + call.headers.length + call.cmd.length;
    if (size > maxMessageBytes) {
      return Promise.resolve(failure(`ipc message too large: the limit is ${maxMessageBytes} bytes`));
    }
    if (!useMessageHandler || typeof call.body !== 'string') {
      return overScheme(call);
    }
    return joinable ? overMessageHandler(call) : Promise.resolve(failure(malformedCall));
  }

  function isId(value) {
    return Number.isInteger(value) && value >= 0 && value <= 0xffffffff;
  }

  function send(call, joinable) {
    transmit(call, joinable).then((answer) => {
      if (answer !== null) {
        deliver(answer.ok ? call.callback : call.error,
          answer.bytes !== undefined ? { bytes: answer.bytes } : { json: answer.json });
      }
    });
  }

  // A text for the global `ipc` object's handler; the shell's answer names
  // the callback it is for.
  function sendText(text) {
    if (!handler || textMessageSize(text, location.href) > maxMessageBytes) {
      return;
    }
    handler.postMessage([textKind, pageToken, location.href, text].join(partSeparator)).then((reply) => {
      if (typeof reply !== 'string' || reply === '') {
        return;
      }
      const end = reply.indexOf(textReplySeparator);
      const id = Number(reply.slice(0, end));
      const body = reply.slice(end + 2);
      deliver(id, reply[end + 1] === bytesTag ? { bytes: decodeBase64(body) } : { json: body });
    }, () => {});
  }

  document.addEventListener(callEvent, (event) => {
    const detail = event.detail;
    const call = typeof detail === 'string' ? readCallText(detail) : detail;
    if (call === null || typeof call !== 'object') {
      return;
    }
    if (call.hello === true) {
      document.dispatchEvent(new CustomEvent(replyEvent, { detail: { ready: true } }));
      return;
    }
    if (typeof call.text === 'string') {
      sendText(call.text);
      return;
    }
    if (!isId(call.callback) || !isId(call.error)) {
      return;
    }
    if (typeof call.cmd !== 'string' || typeof call.headers !== 'string' ||
        !(typeof call.body === 'string' || call.body instanceof ArrayBuffer)) {
      deliver(call.error, { json: JSON.stringify(malformedCall) });
      return;
    }
    // The headers and body of a call given as an object may hold the
    // separator of the message handler's text; a call of text cannot.
    send(call, typeof detail === 'string' || typeof call.body !== 'string' ||
      !(call.headers.includes(partSeparator) || call.body.includes(partSeparator)));
  });

  // The page's transport holds its calls until it hears this (or the answer
  // to its hello, when it started first).
  document.dispatchEvent(new CustomEvent(replyEvent, { detail: { ready: true } }));

  // What the shell evaluates in this world to reach the page: channel
  // messages, and held channel data collected through the fetch command.
  // Each names the page it was made for; another page drops it.
  Object.defineProperty(window, worldGlobal, {
    value: Object.freeze({
      deliver(token, id, value) {
        if (token === pageToken) {
          deliver(id, { value });
        }
      },
      deliverBytes(token, id, base64, index) {
        if (token === pageToken) {
          deliver(id, { value: { message: decodeBase64(base64), index } });
        }
      },
      collect(token, id, dataId, index) {
        if (token !== pageToken) {
          return;
        }
        collectHeld(dataId).then((answer) => {
          if (answer === null) {
            return;
          }
          if (!answer.ok) {
            console.error(JSON.parse(answer.json));
            return;
          }
          const message = answer.bytes !== undefined ? answer.bytes : JSON.parse(answer.json);
          deliver(id, { value: { message, index } });
        });
      },
    }),
  });
})();
