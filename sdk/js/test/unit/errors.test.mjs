// A rejected call rejects with a CallError: an Error naming the command,
// with the shell's text as its message, byte for byte.

import assert from "node:assert/strict";
import { test } from "node:test";

import { FakeShell, sdk } from "./fake_shell.mjs";

const { CallError, DesktopError } = sdk;
const shell = new FakeShell().install();

async function failure(run, value) {
  shell.answer = () => Promise.reject(value);
  try {
    await run();
  } catch (error) {
    return error;
  }
  assert.fail("the call succeeded");
}

const cases = [
  // [call, command, the shell's failure value, kind]
  [() => sdk.app.name(), "plugin:app|name", "Command plugin:app|name not allowed by ACL", "refused"],
  [() => sdk.call("plugin:tray|new"), "plugin:tray|new", "plugin tray not found", "not-found"],
  [() => sdk.call("plugin:window|activity_name"), "plugin:window|activity_name", "Command activity_name not found",
    "not-found"],
  [() => sdk.path.basename(7), "plugin:path|basename",
    "invalid args `path` for command `basename`: invalid type: integer `7`, expected a string", "invalid-arguments"],
  [() => sdk.call("plugin:menu|new", { kind: "MenuItem", handler: "x" }), "plugin:menu|new",
    "invalid channel value `x`, expected a string in the `__CHANNEL__:ID` format", "invalid-arguments"],
  [() => sdk.window.title("other"), "plugin:window|title", "window not found", "failed"],
  [() => new sdk.MenuEntry(4242, "x", "MenuItem").text(), "plugin:menu|text", "The resource id 4242 is invalid.",
    "failed"],
  [() => sdk.shell.open("file:///etc/hosts"), "plugin:shell|open",
    "Scoped command argument at position 0 was found, but failed regex validation " +
      "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+", "failed"],
  // A refusal of another command is that command's own text, not this call's refusal.
  [() => sdk.app.version(), "plugin:app|version", "Command plugin:app|name not allowed by ACL", "failed"],
];

for (const [run, command, text, kind] of cases) {
  test(`${command}: ${text}`, async () => {
    const error = await failure(run, text);
    assert.ok(error instanceof CallError && error instanceof DesktopError && error instanceof Error);
    assert.equal(error.name, "CallError");
    assert.equal(error.command, command);
    assert.equal(error.message, text);
    assert.equal(error.value, text);
    assert.equal(error.kind, kind);
    assert.match(String(error.stack), /CallError/);
  });
}

test("a failure value that is not a text is kept, and named by its JSON", async () => {
  const error = await failure(() => sdk.app.name(), { code: 3, reason: ["x"] });
  assert.equal(error.message, '{"code":3,"reason":["x"]}');
  assert.deepEqual(error.value, { code: 3, reason: ["x"] });
  assert.equal(error.kind, "failed");
});

test("a bridge that throws instead of answering is a CallError too", async () => {
  const invoke = shell.bridge.invoke;
  shell.bridge.invoke = () => {
    throw new TypeError("cyclic object value");
  };
  try {
    const error = await sdk.app.name().catch((e) => e);
    assert.ok(error instanceof CallError);
    assert.equal(error.command, "plugin:app|name");
    assert.equal(error.message, "cyclic object value");
  } finally {
    shell.bridge.invoke = invoke;
  }
});

test("isDesktop is true with the shell's globals", () => {
  assert.equal(sdk.isDesktop(), true);
});
