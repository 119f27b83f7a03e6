// Channels and events against the fake shell: messages in the shell's
// order and then the end, menu handlers as channels, listeners and their
// removal.

import assert from "node:assert/strict";
import { test } from "node:test";

import { channelCallback, FakeShell, sdk } from "./fake_shell.mjs";

const { MessageStream } = sdk;
const shell = new FakeShell().install();

async function collect(stream) {
  const messages = [];
  for await (const message of stream) messages.push(message);
  return messages;
}

test("a stream gives messages in the shell's order, then ends and lets its callback go", async () => {
  const heard = [];
  const stream = new MessageStream((message) => heard.push(message));
  const callback = channelCallback(stream.id);
  const iterated = collect(stream);
  // A large message travels apart and arrives after the next small one.
  shell.run(callback, { message: "b", index: 1 });
  shell.run(callback, { message: "a", index: 0 });
  shell.run(callback, { end: true, index: 3 });
  assert.deepEqual(heard, ["a", "b"]);
  assert.ok(shell.callbacks.has(callback), "waits for message 2 before ending");
  shell.run(callback, { message: "c", index: 2 });
  assert.deepEqual(heard, ["a", "b", "c"]);
  assert.equal(await stream.ended, 3);
  assert.deepEqual(await iterated, ["a", "b", "c"]);
  assert.equal(shell.callbacks.has(callback), false);
});

test("messages before anyone listens wait for the first reader", async () => {
  const stream = new MessageStream();
  const callback = channelCallback(stream.id);
  shell.run(callback, { message: 1, index: 0 });
  shell.run(callback, { message: 2, index: 1 });
  shell.run(callback, { end: true, index: 2 });
  assert.deepEqual(await collect(stream), [1, 2]);
});

test("close stops hearing the channel and ends its readers", async () => {
  const stream = new MessageStream();
  const callback = channelCallback(stream.id);
  const iterated = collect(stream);
  shell.run(callback, { message: "x", index: 0 });
  stream.close();
  assert.equal(shell.callbacks.has(callback), false);
  assert.deepEqual(await iterated, ["x"]);
  assert.equal(await stream.ended, 1);
});

test("a listener that throws keeps the others hearing", async () => {
  const heard = [];
  const stream = new MessageStream(() => {
    throw new Error("listener failed");
  });
  stream.onMessage((message) => heard.push(message));
  const reported = [];
  globalThis.reportError = (error) => reported.push(error.message);
  try {
    shell.run(channelCallback(stream.id), { message: "m", index: 0 });
  } finally {
    delete globalThis.reportError;
  }
  assert.deepEqual(heard, ["m"]);
  assert.deepEqual(reported, ["listener failed"]);
});

test("a menu item's handler hears its menu id over the item's channel", async () => {
  const chosen = [];
  shell.answer = () => [5, "open"];
  await sdk.menu.create("Menu", { items: [{ id: "open", text: "Open", handler: (id) => chosen.push(id) }] });
  const channel = shell.lastCall().payload.options.items[0].handler;
  shell.run(channelCallback(channel), { message: "open", index: 0 });
  shell.run(channelCallback(channel), { message: "open", index: 1 });
  assert.deepEqual(chosen, ["open", "open"]);
});

test("a stream given as a handler stays the caller's; the streams made for a failed call are let go", async () => {
  const own = new MessageStream();
  shell.answer = () => Promise.reject("menu error: \"Nope\" is not a key name");
  const before = shell.callbacks.size;
  const error = await sdk.menu
    .create("Menu", { items: [{ text: "a", handler: own }, { text: "b", handler: () => undefined }] })
    .catch((e) => e);
  assert.equal(error.message, 'menu error: "Nope" is not a key name');
  assert.equal(shell.lastCall().payload.options.items[0].handler, own.id);
  assert.equal(shell.callbacks.size, before, "the made stream's callback is gone");
  assert.ok(shell.callbacks.has(channelCallback(own.id)));
  own.close();
});

test("listen hands the shell a callback that hears the event, and unlisten removes both sides", async () => {
  shell.answer = () => 3;
  const heard = [];
  const subscription = await sdk.listen("mervo://resize", (event) => heard.push(event));
  const { handler, target } = shell.lastCall().payload;
  assert.deepEqual(target, { kind: "Any" });
  shell.run(handler, { event: "mervo://resize", payload: { width: 10, height: 20 }, id: 3 });
  assert.deepEqual(heard, [{ event: "mervo://resize", payload: { width: 10, height: 20 }, id: 3 }]);

  shell.answer = () => null;
  await subscription.unlisten();
  assert.deepEqual(shell.unregisteredListeners.at(-1), ["mervo://resize", 3]);
  assert.deepEqual(shell.lastCall(),
    { cmd: "plugin:event|unlisten", payload: { event: "mervo://resize", eventId: 3 } });
  const calls = shell.calls.length;
  await subscription.unlisten();
  assert.equal(shell.calls.length, calls, "a second unlisten sends nothing");
});

test("once hears one event and removes its listener, even one that came before the shell's answer", async () => {
  let answerListen;
  shell.answer = (command) => (command === "plugin:event|listen" ? new Promise((r) => (answerListen = r)) : null);
  const heard = [];
  const subscribing = sdk.once("ready", (event) => heard.push(event.payload));
  await new Promise(setImmediate);
  const { handler } = shell.lastCall().payload;
  shell.run(handler, { event: "ready", payload: 1, id: 9 });
  shell.run(handler, { event: "ready", payload: 2, id: 9 });
  answerListen(9);
  const subscription = await subscribing;
  assert.equal(subscription.id, 9);
  assert.deepEqual(heard, [1]);
  await new Promise(setImmediate);
  assert.deepEqual(shell.lastCall(), { cmd: "plugin:event|unlisten", payload: { event: "ready", eventId: 9 } });
});

test("a listener that throws keeps the shell's other listeners of the event hearing", async () => {
  shell.answer = () => 4;
  await sdk.listen("x", () => {
    throw new Error("handler failed");
  });
  const { handler } = shell.lastCall().payload;
  const reported = [];
  globalThis.reportError = (error) => reported.push(error.message);
  try {
    // The page's dispatch function calls one listener after the other.
    assert.doesNotThrow(() => shell.run(handler, { event: "x", payload: null, id: 4 }));
  } finally {
    delete globalThis.reportError;
  }
  assert.deepEqual(reported, ["handler failed"]);
});

test("a refused listen lets its callback go", async () => {
  shell.answer = () => Promise.reject("invalid args `event` for command `listen`: Event name must include only " +
    "alphanumeric characters, `-`, `/`, `:` and `_`.");
  const before = shell.callbacks.size;
  const error = await sdk.listen("bad name", () => undefined).catch((e) => e);
  assert.equal(error.kind, "invalid-arguments");
  assert.equal(shell.callbacks.size, before);
});
