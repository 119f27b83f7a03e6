// Every function of the package, called against the fake shell: the command
// it sends, the payload as the shell's transport puts it on the wire, and
// what the caller gets from the shell's answer. The commands covered must be
// exactly those the shell answers (the build's list).

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { FakeShell, sdk } from "./fake_shell.mjs";

const { MenuEntry, RgbaImage, StandardDirectory } = sdk;

const menu = new MenuEntry(11, "menu", "Menu");
const submenu = new MenuEntry(12, "sub", "Submenu");
const item = new MenuEntry(13, "item", "MenuItem");
const check = new MenuEntry(14, "check", "Check");
const iconItem = new MenuEntry(15, "icon", "Icon");
const image = new RgbaImage(21);
const ignore = () => undefined;
const isChannel = (value) => typeof value === "string" && /^__CHANNEL__:\d+$/.test(value);
const isEntry = (rid, id, kind) => (value) =>
  value instanceof MenuEntry && value.rid === rid && value.id === id && value.kind === kind;

// [what, call, command, payload on the wire (or a check of it), answer (or a
// function answering), result (or a check of it)]
const rows = [
  ["app.name", () => sdk.app.name(), "plugin:app|name", {}, "Mervo", "Mervo"],
  ["app.version", () => sdk.app.version(), "plugin:app|version", {}, "0.0.1", "0.0.1"],
  ["app.identifier", () => sdk.app.identifier(), "plugin:app|identifier", {}, "io.mervo.desktop", "io.mervo.desktop"],
  ["app.shellVersion", () => sdk.app.shellVersion(), "plugin:app|mervo_version", {}, "0.0.1", "0.0.1"],
  ["app.bundleType", () => sdk.app.bundleType(), "plugin:app|bundle_type", {}, null, null],
  ["app.supportsMultipleWindows", () => sdk.app.supportsMultipleWindows(), "plugin:app|supports_multiple_windows",
    {}, true, true],

  ["emit with a payload", () => sdk.emit("saved", { revision: 2 }), "plugin:event|emit",
    { event: "saved", payload: { revision: 2 } }, null, undefined],
  ["emit without one", () => sdk.emit("ping"), "plugin:event|emit", { event: "ping" }, null, undefined],
  ["emitTo", () => sdk.emitTo({ kind: "Window", label: "main" }, "x", 0), "plugin:event|emit_to",
    { target: { kind: "Window", label: "main" }, event: "x", payload: 0 }, null, undefined],
  ["listen", () => sdk.listen("mervo://resize", ignore), "plugin:event|listen",
    (payload) => payload.event === "mervo://resize" && payload.target.kind === "Any" &&
      Number.isInteger(payload.handler) && Object.keys(payload).length === 3,
    7, (subscription) => subscription.id === 7 && subscription.event === "mervo://resize"],
  ["listen with a target", () => sdk.event.once("x", ignore, { target: { kind: "App" } }), "plugin:event|listen",
    (payload) => payload.target.kind === "App", 8, (subscription) => subscription.id === 8],
  ["unlisten", () => sdk.unlisten("x", 3), "plugin:event|unlisten", { event: "x", eventId: 3 }, null, undefined],

  ["image.fromBytes", () => sdk.image.fromBytes(new Uint8Array([1, 2])).catch((e) => e.kind),
    "plugin:image|from_bytes", { bytes: [1, 2] }, () => Promise.reject("no decoder"), "failed"],
  ["image.fromPath", () => sdk.image.fromPath("/x.png").catch((e) => e.message), "plugin:image|from_path",
    { path: "/x.png" }, () => Promise.reject("no decoder"), "no decoder"],
  ["RgbaImage.create", () => RgbaImage.create(new Uint8Array([1, 2, 3, 4]), 1, 1), "plugin:image|new",
    { rgba: [1, 2, 3, 4], width: 1, height: 1 }, 21, (value) => value instanceof RgbaImage && value.rid === 21],
  ["RgbaImage.create from canvas bytes", () => RgbaImage.create(new Uint8ClampedArray([9, 8, 7, 6]), 1, 1),
    "plugin:image|new", { rgba: [9, 8, 7, 6], width: 1, height: 1 }, 22, (value) => value.rid === 22],
  ["RgbaImage.create from a buffer", () => RgbaImage.create(new Uint8Array([5, 5, 5, 5]).buffer, 1, 1),
    "plugin:image|new", { rgba: [5, 5, 5, 5], width: 1, height: 1 }, 23, (value) => value.rid === 23],
  ["image.rgba", () => image.rgba(), "plugin:image|rgba", { rid: 21 }, [1, 2, 3, 4], [1, 2, 3, 4]],
  ["image.size", () => image.size(), "plugin:image|size", { rid: 21 }, { width: 1, height: 1 },
    { width: 1, height: 1 }],

  ["menu.create with every item form", () => sdk.menu.create("Menu", {
    id: "main-menu",
    items: [
      item,
      { item: "Separator" },
      { item: { About: { name: "Mervo", icon: image } } },
      { text: "Open", accelerator: "CmdOrCtrl+O", handler: ignore },
      { text: "Wrap", checked: true },
      { text: "Picture", icon: image },
      { text: "Named", icon: "Folder" },
      { text: "More", items: [{ text: "Deeper", handler: ignore }] },
    ],
  }), "plugin:menu|new", (payload) => {
    const [placed, separator, about, open, wrap, picture, named, more] = payload.options.items;
    assert.deepEqual([placed, separator, about, wrap, picture, named],
      [[13, "MenuItem"], { item: "Separator" }, { item: { About: { name: "Mervo", icon: 21 } } },
        { text: "Wrap", checked: true }, { text: "Picture", icon: 21 }, { text: "Named", icon: "Folder" }]);
    assert.ok(isChannel(open.handler) && isChannel(more.items[0].handler));
    return payload.kind === "Menu" && payload.options.id === "main-menu" && !("handler" in payload);
  }, [30, "main-menu"], isEntry(30, "main-menu", "Menu")],
  ["menu.create an item with a handler", () => sdk.menu.create("MenuItem", { text: "x", handler: ignore }),
    "plugin:menu|new", (payload) => payload.kind === "MenuItem" && isChannel(payload.handler) &&
      JSON.stringify(payload.options) === '{"text":"x"}', [31, "m31"], isEntry(31, "m31", "MenuItem")],
  ["menu.create a standard item", () => sdk.menu.create("Predefined", { item: "Copy", text: "Copy it" }),
    "plugin:menu|new", { kind: "Predefined", options: { item: "Copy", text: "Copy it" } }, [32, "m32"],
    isEntry(32, "m32", "Predefined")],
  ["menu.createDefault", () => sdk.menu.createDefault(), "plugin:menu|create_default", {}, [33, "d"],
    isEntry(33, "d", "Menu")],
  ["append", () => menu.append([{ text: "x" }]), "plugin:menu|append",
    { rid: 11, kind: "Menu", items: [{ text: "x" }] }, null, undefined],
  ["prepend", () => submenu.prepend([item]), "plugin:menu|prepend",
    { rid: 12, kind: "Submenu", items: [[13, "MenuItem"]] }, null, undefined],
  ["insert", () => menu.insert([{ item: "Quit" }], 2), "plugin:menu|insert",
    { rid: 11, kind: "Menu", items: [{ item: "Quit" }], position: 2 }, null, undefined],
  ["remove", () => menu.remove(item), "plugin:menu|remove", { rid: 11, kind: "Menu", item: [13, "MenuItem"] },
    null, undefined],
  ["removeAt", () => menu.removeAt(0), "plugin:menu|remove_at", { rid: 11, kind: "Menu", position: 0 },
    [13, "item", "MenuItem"], isEntry(13, "item", "MenuItem")],
  ["removeAt past the end", () => menu.removeAt(9), "plugin:menu|remove_at", { rid: 11, kind: "Menu", position: 9 },
    null, null],
  ["items", () => menu.items(), "plugin:menu|items", { rid: 11, kind: "Menu" },
    [[13, "item", "MenuItem"], [14, "check", "Check"]],
    (entries) => entries.length === 2 && isEntry(13, "item", "MenuItem")(entries[0]) &&
      isEntry(14, "check", "Check")(entries[1])],
  ["get", () => submenu.get("check"), "plugin:menu|get", { rid: 12, kind: "Submenu", id: "check" },
    [14, "check", "Check"], isEntry(14, "check", "Check")],
  ["popup", () => menu.popup({ at: { Logical: { x: 1, y: 2 } } }), "plugin:menu|popup",
    { rid: 11, kind: "Menu", at: { Logical: { x: 1, y: 2 } } }, null, undefined],
  ["popup at the pointer", () => menu.popup(), "plugin:menu|popup", { rid: 11, kind: "Menu" }, null, undefined],
  ["setAsAppMenu", () => menu.setAsAppMenu(), "plugin:menu|set_as_app_menu", { rid: 11 }, [40, "shell"],
    isEntry(40, "shell", "Menu")],
  ["setAsWindowMenu", () => menu.setAsWindowMenu("main"), "plugin:menu|set_as_window_menu",
    { rid: 11, window: "main" }, null, null],
  ["text", () => item.text(), "plugin:menu|text", { rid: 13, kind: "MenuItem" }, "Plain", "Plain"],
  ["setText", () => check.setText("New"), "plugin:menu|set_text", { rid: 14, kind: "Check", text: "New" }, null,
    undefined],
  ["isEnabled", () => iconItem.isEnabled(), "plugin:menu|is_enabled", { rid: 15, kind: "Icon" }, false, false],
  ["setEnabled", () => submenu.setEnabled(false), "plugin:menu|set_enabled",
    { rid: 12, kind: "Submenu", enabled: false }, null, undefined],
  ["setAccelerator", () => item.setAccelerator("CmdOrCtrl+R"), "plugin:menu|set_accelerator",
    { rid: 13, kind: "MenuItem", accelerator: "CmdOrCtrl+R" }, null, undefined],
  ["setAccelerator removing it", () => item.setAccelerator(), "plugin:menu|set_accelerator",
    { rid: 13, kind: "MenuItem" }, null, undefined],
  ["isChecked", () => check.isChecked(), "plugin:menu|is_checked", { rid: 14 }, true, true],
  ["setChecked", () => check.setChecked(false), "plugin:menu|set_checked", { rid: 14, checked: false }, null,
    undefined],
  ["setIcon by name", () => iconItem.setIcon("Folder"), "plugin:menu|set_icon",
    { rid: 15, kind: "Icon", icon: "Folder" }, null, undefined],
  ["setIcon from an image", () => submenu.setIcon(image), "plugin:menu|set_icon",
    { rid: 12, kind: "Submenu", icon: 21 }, null, undefined],
  ["setIcon removing it", () => iconItem.setIcon(), "plugin:menu|set_icon", { rid: 15, kind: "Icon" }, null,
    undefined],
  ["setAsMacWindowMenu", () => submenu.setAsMacWindowMenu(), "plugin:menu|set_as_windows_menu_for_nsapp",
    { rid: 12 }, null, undefined],
  ["setAsMacHelpMenu", () => submenu.setAsMacHelpMenu(), "plugin:menu|set_as_help_menu_for_nsapp", { rid: 12 },
    null, undefined],

  ["resolveDirectory", () => sdk.path.resolveDirectory(StandardDirectory.AppData), "plugin:path|resolve_directory",
    { directory: 14 }, "/home/u/.local/share/io.mervo.desktop", "/home/u/.local/share/io.mervo.desktop"],
  ["resolveDirectory with a path", () => sdk.path.resolveDirectory(StandardDirectory.Home, "x"),
    "plugin:path|resolve_directory", { directory: 21, path: "x" }, "/home/u/x", "/home/u/x"],
  ["resolve", () => sdk.path.resolve("/tmp", "x"), "plugin:path|resolve", { paths: ["/tmp", "x"] }, "/tmp/x",
    "/tmp/x"],
  ["normalize", () => sdk.path.normalize("a/../b"), "plugin:path|normalize", { path: "a/../b" }, "b", "b"],
  ["join", () => sdk.path.join("a", "b"), "plugin:path|join", { paths: ["a", "b"] }, "a/b", "a/b"],
  ["join of nothing", () => sdk.path.join(), "plugin:path|join", { paths: [] }, ".", "."],
  ["dirname", () => sdk.path.dirname("a/b"), "plugin:path|dirname", { path: "a/b" }, "a", "a"],
  ["extname", () => sdk.path.extname("a.tar.gz"), "plugin:path|extname", { path: "a.tar.gz" }, "gz", "gz"],
  ["basename", () => sdk.path.basename("/x/report.pdf", ".pdf"), "plugin:path|basename",
    { path: "/x/report.pdf", ext: ".pdf" }, "report", "report"],
  ["basename without ext", () => sdk.path.basename("/x/report.pdf"), "plugin:path|basename",
    { path: "/x/report.pdf" }, "report.pdf", "report.pdf"],
  ["isAbsolute", () => sdk.path.isAbsolute("/"), "plugin:path|is_absolute", { path: "/" }, true, true],

  ["resources.close", () => sdk.resources.close(21), "plugin:resources|close", { rid: 21 }, null, undefined],
  ["a resource's close", () => menu.close(), "plugin:resources|close", { rid: 11 }, null, undefined],

  ["shell.open", () => sdk.shell.open("https://docs.mervo.io/"), "plugin:shell|open",
    { path: "https://docs.mervo.io/" }, null, undefined],
  ["shell.open with a program", () => sdk.shell.open("https://docs.mervo.io/", "firefox"), "plugin:shell|open",
    { path: "https://docs.mervo.io/", with: "firefox" }, null, undefined],

  ["webview.all", () => sdk.webview.all(), "plugin:webview|get_all_webviews", {},
    [{ window_label: "main", label: "main" }], [{ window_label: "main", label: "main" }]],
  ["webview.position", () => sdk.webview.position(), "plugin:webview|webview_position", {}, { x: 0, y: 0 },
    { x: 0, y: 0 }],
  ["webview.size", () => sdk.webview.size("main"), "plugin:webview|webview_size", { label: "main" },
    { width: 1400, height: 900 }, { width: 1400, height: 900 }],

  ["window.labels", () => sdk.window.labels(), "plugin:window|get_all_windows", {}, ["main"], ["main"]],
  ["window.monitorFromPoint", () => sdk.window.monitorFromPoint(1.5, 2), "plugin:window|monitor_from_point",
    { x: 1.5, y: 2 }, null, null],
  ["window.monitorFromPoint of a window", () => sdk.window.monitorFromPoint(1, 2, "main"),
    "plugin:window|monitor_from_point", { label: "main", x: 1, y: 2 }, null, null],
];

// The window group's functions that take only the label, with their command.
const windowReaders = [
  ["availableMonitors", "available_monitors", []],
  ["currentMonitor", "current_monitor", null],
  ["primaryMonitor", "primary_monitor", null],
  ["cursorPosition", "cursor_position", { x: 1.5, y: 2.5 }],
  ["innerPosition", "inner_position", { x: 1, y: 2 }],
  ["outerPosition", "outer_position", { x: 0, y: 0 }],
  ["innerSize", "inner_size", { width: 3, height: 4 }],
  ["outerSize", "outer_size", { width: 5, height: 6 }],
  ["scaleFactor", "scale_factor", 1.25],
  ["theme", "theme", "dark"],
  ["title", "title", "Mervo"],
  ["isAlwaysOnTop", "is_always_on_top", false],
  ["isClosable", "is_closable", true],
  ["isDecorated", "is_decorated", false],
  ["isEnabled", "is_enabled", true],
  ["isFocused", "is_focused", true],
  ["isFullscreen", "is_fullscreen", false],
  ["isMaximizable", "is_maximizable", true],
  ["isMaximized", "is_maximized", false],
  ["isMinimizable", "is_minimizable", true],
  ["isMinimized", "is_minimized", false],
  ["isResizable", "is_resizable", true],
  ["isVisible", "is_visible", true],
];
for (const [name, command, answer] of windowReaders) {
  rows.push([`window.${name}`, () => sdk.window[name](), `plugin:window|${command}`, {}, answer, answer]);
  rows.push([`window.${name} of a label`, () => sdk.window[name]("other"), `plugin:window|${command}`,
    { label: "other" }, answer, answer]);
}
for (const [name, command] of [["focus", "set_focus"], ["startDragging", "start_dragging"],
  ["toggleMaximize", "internal_toggle_maximize"]]) {
  rows.push([`window.${name}`, () => sdk.window[name](), `plugin:window|${command}`, {}, null, undefined]);
  rows.push([`window.${name} of a label`, () => sdk.window[name]("main"), `plugin:window|${command}`,
    { label: "main" }, null, undefined]);
}

const shell = new FakeShell().install();

for (const [what, run, command, payload, answer, result] of rows) {
  test(what, async () => {
    const before = shell.calls.length;
    shell.answer = typeof answer === "function" ? answer : () => answer;
    const value = await run();
    assert.equal(shell.calls.length, before + 1, "one call");
    const sent = shell.lastCall();
    assert.equal(sent.cmd, command);
    if (typeof payload === "function") {
      assert.ok(payload(sent.payload), `payload ${JSON.stringify(sent.payload)}`);
    } else {
      assert.deepEqual(sent.payload, payload);
    }
    if (typeof result === "function") {
      assert.ok(result(value), `result ${JSON.stringify(value)}`);
    } else {
      assert.deepEqual(value, result);
    }
  });
}

test("the functions cover exactly the commands the shell answers", () => {
  const listFile = process.env.MERVO_SDK_COMMANDS;
  assert.ok(listFile, "MERVO_SDK_COMMANDS names the build's list of answered commands");
  const { answered } = JSON.parse(readFileSync(listFile, "utf8"));
  const covered = [...new Set(rows.map((row) => row[2]))].sort();
  assert.deepEqual(covered, [...answered].sort());
});
