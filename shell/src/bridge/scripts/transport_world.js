// The shell's half of the transport, in the isolated script world of the
// top frame. Page script can neither read this world's globals nor hook
// what it calls, so the invoke key lives here and nowhere else.
//
// Calls come from the page's transport as events on the document, one by
// one or as a batch of the calls of one turn, and go to the shell through
// this world's `ipc` message handler, which answers each message directly;
// answers go back to the page as events. The handler carries texts only,
// so bytes travel over the `ipc` scheme: small bytes payloads are POSTed
// there from here, large ones by the page itself with a ticket obtained
// here, and bytes results and large channel messages, held by the shell
// for this page, are collected by the page with the capability passed on
// from here (or from here, when the page may not reach the scheme). When
// the handler fails once, this page sends every later call, and the failed
// one again, as POST requests on the scheme.
(function () {
  const invokeKey = "@@INVOKE_KEY@@";
  // The transport's names, separators and limits (bridge/wire.h), filled
  // in by the build; the size limits become numbers.
  const messageHandler = "@@wire.MESSAGE_HANDLER@@";
  const callEvent = "@@wire.CALL_EVENT@@";
  const replyEvent = "@@wire.REPLY_EVENT@@";
  const worldGlobal = "@@wire.WORLD_GLOBAL@@";
  const schemeAddress = "@@wire.SCHEME_ADDRESS@@";
  const uploadAddress = "@@wire.UPLOAD_ADDRESS@@";
  const uploadHeader = "@@wire.UPLOAD_HEADER@@";
  const bodyLengthHeader = "@@wire.BODY_LENGTH_HEADER@@";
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
  const batchKind = "@@wire.BATCH_KIND@@";
  const bytesCallKind = "@@wire.BYTES_CALL_KIND@@";
  const textKind = "@@wire.TEXT_KIND@@";
  const batchTag = "@@wire.BATCH_TAG@@";
  const jsonTag = "@@wire.JSON_TAG@@";
  const heldTag = "@@wire.HELD_TAG@@";
  const uploadTag = "@@wire.UPLOAD_TAG@@";
  const inlineTag = "@@wire.INLINE_TAG@@";
  const bytesTag = "@@wire.BYTES_TAG@@";
  const droppedReply = "@@wire.DROPPED_REPLY@@";
  const maxMessageBytes = "@@wire.MAX_MESSAGE_BYTES@@";
  const maxBatchCalls = "@@wire.MAX_BATCH_CALLS@@";
  const malformedCall = 'malformed ipc call';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[messageHandler];
  // Names this document to the shell: channel messages and held data made
  // for it reach it and no other page.
  const pageToken = Array.from(window.crypto.getRandomValues(new Uint32Array(4)), (n) =>
    n.toString(16).padStart(8, '0'),
  ).join('');
  let useMessageHandler = Boolean(handler);

  // Answer entries for the page: "<id>" NUL "<value>", joined by NUL.
  function toPage(entries) {
    document.dispatchEvent(new CustomEvent(replyEvent, { detail: entries }));
  }

  // A JSON answer crosses to the page as one answer entry: the engine
  // copies a text between worlds for a fraction of what an object costs.
  // Other answers cross as objects.
  function deliver(id, detail) {
    if (detail.json !== undefined) {
      toPage(`${id}${partSeparator}${detail.json}`);
      return;
    }
    detail.id = id;
    document.dispatchEvent(new CustomEvent(replyEvent, { detail }));
  }

  // The parts of a call text: the ids, the headers, the body and the
  // command, which alone may hold separators.
  function callParts(text, from) {
    const first = text.indexOf(partSeparator, from);
    const second = first < 0 ? -1 : text.indexOf(partSeparator, first + 1);
    const third = second < 0 ? -1 : text.indexOf(partSeparator, second + 1);
    return [first, second, third];
  }

  // A call of text that the page sent as one text.
  function readCallText(text) {
    const [first, second, third] = callParts(text, 0);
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

  // An answer of the message handler to a call: the JSON tag or the
  // failure tag and the JSON text of a result or a failure, or the held tag
  // and "<data id> <capability>" of a bytes result, which the page collects.
  function readReply(reply) {
    if (typeof reply !== 'string' || reply === '') {
      return null;
    }
    if (reply[0] === heldTag) {
      return { ok: true, held: reply.slice(1) };
    }
    return { ok: reply[0] === jsonTag, json: reply.slice(1) };
  }

  // Whether a failure of the message handler leaves this page on the
  // scheme; a reply the shell dropped fails nothing.
  function handlerFailed(reason) {
    const message = String((reason && reason.message) || reason);
    if (message.startsWith(droppedReply)) {
      return false;
    }
    console.warn(
      `Mervo IPC: the message handler failed (${message}); this page now uses the ipc scheme`,
    );
    useMessageHandler = false;
    return true;
  }

  // A message to the handler is its parts joined into one text, cheaper for
  // the engine to carry than an array; the last part takes the rest.
  function overMessageHandler(call) {
    const parts = [callKind, invokeKey, pageToken, location.href,
      `${call.callback}${idSeparator}${call.error}`, call.headers, call.body, call.cmd];
    return handler.postMessage(parts.join(partSeparator)).then(readReply,
      (reason) => (handlerFailed(reason) ? overScheme(call) : null));
  }

  // { ok, json } or { ok, bytes } of a scheme response.
  async function readResponse(response) {
    const ok = response.headers.get(responseHeader) !== responseError;
    const type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
    if (type === 'application/json') {
      return { ok, json: await response.text() };
    }
    if (type === 'text/plain') {
      return { ok, json: JSON.stringify(await response.text()) };
    }
    return { ok, bytes: await response.arrayBuffer() };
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
      { method: 'POST', body: call.body, headers }).then(readResponse, (reason) => failure(String(reason)));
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

  function tooLarge() {
    return failure(`ipc message too large: the limit is ${maxMessageBytes} bytes`);
  }

  // One call, answered once: { ok, json }, { ok, bytes } or { ok, held },
  // or null for a call that the shell dropped. A call whose parts would
  // not come apart again fails rather than take the message handler.
  function transmit(call, joinable) {
    const size = typeof call.body === 'string'
      ? textMessageSize(call.body, call.headers, call.cmd, location.href)
      : call.body.byteLength + call.headers.length + call.cmd.length;
    if (size > maxMessageBytes) {
      return Promise.resolve(tooLarge());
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
      if (answer === null) {
        return;
      }
      if (answer.held !== undefined) {
        toPage(`${call.callback}${partSeparator}${heldTag}${call.error} ${answer.held}`);
        return;
      }
      deliver(answer.ok ? call.callback : call.error,
        answer.bytes !== undefined ? { bytes: answer.bytes } : { json: answer.json });
    });
  }

  // The calls of a batch text, each "<ids>" NUL headers NUL body NUL
  // command: where each starts and ends, as long as the ids that start it
  // can be read; a call with unreadable ids is left out, as it would be
  // alone.
  function batchCalls(text) {
    const calls = [];
    let at = batchTag.length + partSeparator.length;
    while (at <= text.length) {
      const [first, second, third] = callParts(text, at);
      const fourth = third < 0 ? -1 : text.indexOf(partSeparator, third + 1);
      const end = fourth < 0 ? text.length : fourth;
      if (third < 0) {
        return calls;
      }
      calls.push({ start: at, end, first, second, third });
      at = end + 1;
    }
    return calls;
  }

  // Sends the calls of one batch message; a call too large for any message
  // fails alone.
  function sendBatch(text) {
    const rest = batchTag.length + partSeparator.length;
    if (useMessageHandler && textMessageSize(text, location.href) <= maxMessageBytes) {
      // Most batches: a few small calls, forwarded as they came when they
      // are not too many.
      let separators = 0;
      for (let at = text.indexOf(partSeparator, rest); at >= 0 && separators <= 4 * maxBatchCalls;
        at = text.indexOf(partSeparator, at + 1)) {
        separators += 1;
      }
      if (separators < 4 * maxBatchCalls) {
        postBatch(text.slice(rest));
        return;
      }
    }
    const calls = batchCalls(text);
    let group = [];
    let groupSize = textMessageSize(location.href);
    const sendGroup = () => {
      if (group.length > 0) {
        postBatch(group.join(partSeparator));
      }
      group = [];
      groupSize = textMessageSize(location.href);
    };
    for (const call of calls) {
      const callText = text.slice(call.start, call.end);
      if (!useMessageHandler) {
        forwardCall(callText);
        continue;
      }
      const size = textMessageSize(callText);
      if (size + textMessageSize(location.href) > maxMessageBytes) {
        const parsed = readCallText(callText);
        if (parsed !== null && isId(parsed.callback) && isId(parsed.error)) {
          deliver(parsed.error, tooLarge());
        }
        continue;
      }
      if (group.length === maxBatchCalls || groupSize + size > maxMessageBytes) {
        sendGroup();
      }
      group.push(callText);
      groupSize += size;
    }
    sendGroup();
  }

  // Calls of a batch answered at once come back together as answer
  // entries; the others come on their own. A failed handler sends each
  // call once more over the scheme.
  function postBatch(calls) {
    const message = [batchKind, invokeKey, pageToken, location.href, calls].join(partSeparator);
    handler.postMessage(message).then((reply) => {
      if (typeof reply === 'string' && reply !== '') {
        toPage(reply);
      }
    }, (reason) => {
      if (handlerFailed(reason)) {
        for (const call of batchCalls(batchTag + partSeparator + calls)) {
          forwardCall(calls.slice(call.start - batchTag.length - partSeparator.length,
            call.end - batchTag.length - partSeparator.length));
        }
      }
    });
  }

  // A call whose large bytes the page uploads: the shell keeps the call and
  // names a ticket for them, or asks for them inline.
  function sendBytesCall(call) {
    const toCallback = (value) => toPage(`${call.callback}${partSeparator}${value}`);
    if (!useMessageHandler) {
      toCallback(inlineTag);
      return;
    }
    if (call.headers.includes(partSeparator)) {
      deliver(call.error, failure(malformedCall));
      return;
    }
    if (textMessageSize(call.headers, call.cmd, location.href) > maxMessageBytes) {
      deliver(call.error, tooLarge());
      return;
    }
    const parts = [bytesCallKind, invokeKey, pageToken, location.href,
      `${call.callback}${idSeparator}${call.error}`, call.headers, '', call.cmd];
    handler.postMessage(parts.join(partSeparator)).then((reply) => {
      if (typeof reply !== 'string' || reply === '') {
        return;
      }
      if (reply[0] === uploadTag || reply[0] === inlineTag) {
        toCallback(reply);
      } else {
        deliver(call.error, { json: reply.slice(1) });
      }
    }, (reason) => {
      if (handlerFailed(reason)) {
        toCallback(inlineTag);
      }
    });
  }

  // What the page could not do itself: upload bytes with their ticket, or
  // collect held data (a bytes result when index is undefined, a channel
  // message otherwise).
  function uploadBytes(work) {
    fetch(uploadAddress, { method: 'POST', body: work.body,
      headers: { [uploadHeader]: String(work.uploadBytes), [bodyLengthHeader]: String(work.body.byteLength) } })
      .then(readResponse, (reason) => failure(String(reason)))
      .then((answer) => deliver(answer.ok ? work.callback : work.error,
        answer.bytes !== undefined ? { bytes: answer.bytes } : { json: answer.json }));
  }

  function collectForPage(work) {
    collectHeld(work.collect).then((answer) => {
      if (answer === null) {
        return;
      }
      const value = answer.bytes !== undefined ? answer.bytes : JSON.parse(answer.json);
      if (work.index === undefined) {
        deliver(answer.ok ? work.id : work.error, { value });
      } else if (answer.ok) {
        deliver(work.id, { value: { message: value, index: work.index } });
      } else {
        console.error(value);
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

  // A call of text, as the page sent it, is the end of its message to the
  // handler: only its ids are read here.
  function forwardCall(text) {
    const first = text.indexOf(partSeparator);
    const second = first < 0 ? -1 : text.indexOf(partSeparator, first + 1);
    const space = text.indexOf(idSeparator);
    if (second < 0 || space < 0 || space > first || text.indexOf(partSeparator, second + 1) < 0) {
      return;
    }
    const callback = Number(text.slice(0, space));
    const error = Number(text.slice(space + 1, first));
    if (!isId(callback) || !isId(error)) {
      return;
    }
    const address = location.href;
    if (!useMessageHandler || (text.length + address.length) * 3 + 256 > maxMessageBytes) {
      send(readCallText(text), true);
      return;
    }
    const message = callKind + partSeparator + invokeKey + partSeparator + pageToken + partSeparator + address +
      partSeparator + text;
    handler.postMessage(message).then((reply) => {
      if (typeof reply !== 'string' || reply === '') {
        return;
      }
      const tag = reply[0];
      if (tag === heldTag) {
        toPage(`${callback}${partSeparator}${heldTag}${error} ${reply.slice(1)}`);
      } else {
        toPage(`${tag === jsonTag ? callback : error}${partSeparator}${reply.slice(1)}`);
      }
    }, (reason) => {
      if (handlerFailed(reason)) {
        send(readCallText(text), true);
      }
    });
  }

  document.addEventListener(callEvent, (event) => {
    const detail = event.detail;
    if (typeof detail === 'string') {
      if (detail.startsWith(batchTag + partSeparator)) {
        sendBatch(detail);
      } else {
        forwardCall(detail);
      }
      return;
    }
    const call = detail;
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
    if (call.collect !== undefined && isId(call.id)) {
      collectForPage(call);
      return;
    }
    if (!isId(call.callback) || !isId(call.error)) {
      return;
    }
    if (call.uploadBytes !== undefined && call.body instanceof ArrayBuffer) {
      uploadBytes(call);
      return;
    }
    if (call.upload === true && typeof call.cmd === 'string' && typeof call.headers === 'string') {
      sendBytesCall(call);
      return;
    }
    if (typeof call.cmd !== 'string' || typeof call.headers !== 'string' ||
        !(typeof call.body === 'string' || call.body instanceof ArrayBuffer)) {
      deliver(call.error, { json: JSON.stringify(malformedCall) });
      return;
    }
    // The headers and body of a call given as an object may hold the
    // separator of the message handler's text; a call of text cannot.
    send(call, typeof call.body !== 'string' ||
      !(call.headers.includes(partSeparator) || call.body.includes(partSeparator)));
  });

  // The page's transport holds its calls until it hears this (or the answer
  // to its hello, when it started first).
  document.dispatchEvent(new CustomEvent(replyEvent, { detail: { ready: true } }));

  // What the shell evaluates in this world to reach the page: channel
  // messages, and answer entries (later answers of a batch, held channel
  // messages). Each names the page it was made for; another page drops it.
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
      answer(token, entries) {
        if (token === pageToken && typeof entries === 'string') {
          toPage(entries);
        }
      },
    }),
  });
})();
