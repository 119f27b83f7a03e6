// The same page in a browser tab: importing works, isDesktop() is false, and
// every call rejects at once with an OutsideDesktopError naming it.

import assert from "node:assert/strict";
import { test } from "node:test";

import { sdk } from "./fake_shell.mjs";

const { MenuEntry, MessageStream, OutsideDesktopError, RgbaImage } = sdk;

// Settled before anything queued later than the call itself could run.
async function rejectedAtOnce(promise) {
  const pending = Symbol("pending");
  const outcome = await Promise.race([
    promise.then(() => "resolved", (error) => error),
    new Promise((resolve) => setImmediate(() => resolve(pending))),
  ]);
  assert.notEqual(outcome, pending, "still pending");
  return outcome;
}

function assertOutside(error, command) {
  assert.ok(error instanceof OutsideDesktopError, `${command}: ${error}`);
  assert.ok(error instanceof sdk.DesktopError && error instanceof Error);
  assert.equal(error.name, "OutsideDesktopError");
  if (command) assert.equal(error.command, command);
  assert.match(error.message, /needs the Mervo Desktop shell/);
}

test("isDesktop is false without the shell's globals, and with a flag but no bridge", () => {
  assert.equal(sdk.isDesktop(), false);
  globalThis.isMervoDesktop = true;
  try {
    assert.equal(sdk.isDesktop(), false);
  } finally {
    delete globalThis.isMervoDesktop;
  }
});

test("every function of every group rejects at once", async () => {
  const groups = ["app", "event", "image", "menu", "path", "resources", "shell", "webview", "window"];
  let count = 0;
  for (const group of groups) {
    for (const [name, member] of Object.entries(sdk[group])) {
      if (typeof member !== "function" || /^[A-Z]/.test(name)) continue;
      const error = await rejectedAtOnce(member("Menu", () => undefined));
      assertOutside(error);
      assert.ok(error.command.length > 0, `${group}.${name}`);
      count += 1;
    }
  }
  // The classes' methods and constructors are the next test's.
  assert.ok(count > 50, `${count} functions`);
});

test("the methods of images and menu entries reject at once", async () => {
  const entry = new MenuEntry(1, "id", "Menu");
  for (const target of [entry, new RgbaImage(2)]) {
    let prototype = Object.getPrototypeOf(target);
    while (prototype !== Object.prototype) {
      for (const name of Object.getOwnPropertyNames(prototype)) {
        // The transport's hook answers what the entry stands for, at once.
        if (name === "constructor" || name === "target" || name === "__MERVO_TO_IPC__") continue;
        const member = prototype[name];
        if (typeof member !== "function") continue;
        assertOutside(await rejectedAtOnce(member.call(target, [])));
      }
      prototype = Object.getPrototypeOf(prototype);
    }
  }
  assertOutside(await rejectedAtOnce(RgbaImage.create([1, 2, 3, 4], 1, 1)), "plugin:image|new");
});

test("calls by identifier, listeners and streams", async () => {
  assertOutside(await rejectedAtOnce(sdk.call("plugin:app|name")), "plugin:app|name");
  assertOutside(await rejectedAtOnce(sdk.listen("mervo://resize", () => undefined)), "plugin:event|listen");
  assertOutside(await rejectedAtOnce(sdk.once("x", () => undefined)), "plugin:event|listen");
  assertOutside(await rejectedAtOnce(sdk.unlisten("x", 1)), "plugin:event|unlisten");
  assertOutside(await rejectedAtOnce(sdk.emit("x")), "plugin:event|emit");
  assertOutside(await rejectedAtOnce(sdk.emitTo({ kind: "App" }, "x")), "plugin:event|emit_to");
  assertOutside(
    await rejectedAtOnce(sdk.menu.create("MenuItem", { text: "x", handler: () => undefined })),
    "plugin:menu|new",
  );
  const entry = new MenuEntry(1, "id", "Menu");
  assertOutside(await rejectedAtOnce(entry.append([{ text: "x", handler: () => undefined }])), "plugin:menu|append");
  assert.throws(() => new MessageStream(), OutsideDesktopError);
});
