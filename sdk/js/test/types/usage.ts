// How a hosted page uses the package, checked by the compiler: every line
// marked @ts-expect-error is a mistake the types must refuse (a wrong
// payload, a misread result); the compiler fails when one is accepted.

import * as mervo from "@mervo/desktop";
import {
  call,
  CallError,
  DesktopError,
  emit,
  emitTo,
  listen,
  MenuEntry,
  MessageStream,
  once,
  OutsideDesktopError,
  RgbaImage,
  StandardDirectory,
  unlisten,
} from "@mervo/desktop";
import type { CommandName, Monitor, Size, Theme } from "@mervo/desktop";

declare function use(...values: unknown[]): void;

export async function windows(): Promise<void> {
  const maximized: boolean = await mervo.window.isMaximized();
  const size: Size = await mervo.window.innerSize("main");
  const monitor: Monitor | null = await mervo.window.currentMonitor();
  const theme: Theme = await mervo.window.theme();
  const labels: string[] = await mervo.window.labels();
  const point = await mervo.window.cursorPosition();
  use(maximized, size.width + size.height, monitor?.workArea.size.width, theme, labels, point.x);
  if (monitor !== null) {
    const name: string | null = monitor.name;
    // @ts-expect-error a monitor's name may be null
    const text: string = monitor.name;
    use(name, text);
  }
  // @ts-expect-error the current monitor may be null
  (await mervo.window.currentMonitor()).scaleFactor;
  // @ts-expect-error a size has width and height, no x
  (await mervo.window.outerSize()).x;
  // @ts-expect-error the theme is "light" or "dark"
  const wrongTheme: "auto" = await mervo.window.theme();
  // @ts-expect-error a label is a text
  await mervo.window.title(1);
  // @ts-expect-error monitorFromPoint needs both coordinates
  await mervo.window.monitorFromPoint(10);
  // @ts-expect-error is_maximized answers a boolean
  const maximizedText: string = await mervo.window.isMaximized();
  // @ts-expect-error the window group has no close: the shell refuses it
  await mervo.window.close();
  // @ts-expect-error nor a way to set the size
  await mervo.window.setSize({ width: 1, height: 1 });
  use(wrongTheme, maximizedText);

  const webviews = await mervo.webview.all();
  const windowLabel: string = webviews[0]!.window_label;
  // @ts-expect-error a web view reference holds window_label, not windowLabel
  webviews[0]!.windowLabel;
  // @ts-expect-error the developer tools do not exist in this shell
  await mervo.webview.toggleDevtools();
  use(windowLabel);
}

export async function application(): Promise<void> {
  const name: string = await mervo.app.name();
  const bundle = await mervo.app.bundleType();
  if (bundle !== null) {
    const known: "deb" | "rpm" | "appimage" | "msi" | "nsis" = bundle;
    use(known);
  }
  // @ts-expect-error a build answers null
  const always: string = await mervo.app.bundleType();
  // @ts-expect-error register_listener answers "not found": it is left out
  await mervo.app.registerListener();
  use(name, always);
}

export async function paths(): Promise<void> {
  const home: string = await mervo.path.resolveDirectory(StandardDirectory.Home);
  const logs = await mervo.path.resolveDirectory(StandardDirectory.AppLog, "today.log");
  const joined: string = await mervo.path.join("a", "b");
  const absolute: boolean = await mervo.path.isAbsolute(joined);
  use(home, logs, absolute, await mervo.path.basename("/x/report.pdf", ".pdf"));
  // @ts-expect-error base directories are 1 to 23
  await mervo.path.resolveDirectory(24);
  // @ts-expect-error the directory is a number, not its variable name
  await mervo.path.resolveDirectory("$HOME");
  // @ts-expect-error join takes texts
  await mervo.path.join(["a", "b"]);
  // @ts-expect-error is_absolute answers a boolean
  const absoluteText: string = await mervo.path.isAbsolute("/");
  use(absoluteText);
}

export async function links(): Promise<void> {
  await mervo.shell.open("https://docs.mervo.io/");
  await mervo.shell.open("https://docs.mervo.io/", "firefox");
  // @ts-expect-error the program names are the shell's list
  await mervo.shell.open("https://docs.mervo.io/", "opera");
  // @ts-expect-error execute is not granted
  await mervo.shell.execute("ls");
}

export async function events(): Promise<void> {
  const resized = await listen("mervo://resize", (event) => {
    const width: number = event.payload.width;
    // @ts-expect-error a resize carries a size, no position
    event.payload.x;
    use(width, event.id, event.event);
  });
  await listen("mervo://drag-drop", ({ payload }) => use(payload.paths.join(), payload.position.x));
  await listen("mervo://theme-changed", ({ payload }) => {
    const theme: "light" | "dark" = payload;
    // @ts-expect-error theme-changed carries the theme's text
    const dark: boolean = payload;
    use(theme, dark);
  });
  await listen("mervo://focus", ({ payload }) => {
    // @ts-expect-error focus carries no payload
    payload.x;
  });
  // @ts-expect-error no window event has this name
  await listen("mervo://resized", () => undefined);

  interface Saved {
    document: string;
    revision: number;
  }
  const saved = await listen<Saved>("document-saved", ({ payload }) => use(payload.document, payload.revision));
  await once<Saved>("document-saved", ({ payload }) => {
    // @ts-expect-error the payload is what the listener was given as its type
    payload.title;
  });
  await listen("anything", ({ payload }) => {
    // @ts-expect-error an untyped payload is unknown until checked
    payload.field;
  });
  await listen("mervo://close-requested", () => undefined, { target: { kind: "Window", label: "main" } });
  // @ts-expect-error a Window target needs its label
  await listen("mervo://blur", () => undefined, { target: { kind: "Window" } });
  // @ts-expect-error Any takes no label
  await emitTo({ kind: "Any", label: "main" }, "x");
  await emit<Saved>("document-saved", { document: "a", revision: 2 });
  // @ts-expect-error the payload follows the type given
  await emit<Saved>("document-saved", { document: "a" });
  await emitTo({ kind: "App" }, "refresh");
  await saved.unlisten();
  await unlisten(resized.event, resized.id);
}

export async function images(): Promise<void> {
  const image = await RgbaImage.create(new Uint8Array([255, 0, 0, 255]), 1, 1);
  const size: Size = await image.size();
  const bytes: number[] = await image.rgba();
  use(size, bytes, image.rid);
  // @ts-expect-error the size comes with the pixels
  await RgbaImage.create([1, 2, 3, 4]);
  // Always rejects with the shell's text: this shell decodes no image format.
  await mervo.image.fromBytes(new Uint8Array()).catch(failures);
  await image.close();
  await mervo.resources.close(image.rid);
}

export async function menus(): Promise<void> {
  const icon = await RgbaImage.create([0, 0, 0, 255], 1, 1);
  const chosen = new MessageStream<string>();
  const menu = await mervo.menu.create("Menu", {
    items: [
      { id: "open", text: "Open", accelerator: "CmdOrCtrl+O", handler: (id) => use(id.length) },
      { item: "Separator" },
      { item: { About: { name: "Mervo", icon } } },
      { id: "wrap", text: "Wrap lines", checked: true, handler: chosen },
      { id: "trash", text: "Delete", icon: "TrashFull" },
      { id: "pixel", text: "Pixel", icon },
      { id: "recent", text: "Recent", items: [{ text: "a.txt" }, { text: "b.txt", enabled: false }] },
    ],
  });
  const items = await menu.items();
  for (const entry of items) {
    const text: string = await entry.text();
    if (entry.kind === "Check") use(await entry.isChecked(), text);
    if (entry.kind === "Submenu") await entry.append([{ text: "c.txt" }]);
    // @ts-expect-error only check items have a checked state
    await entry.isChecked();
  }
  for await (const id of chosen) use(id);

  await menu.popup({ at: { Logical: { x: 10, y: 20 } } });
  const previous: MenuEntry<"Menu"> | null = await menu.setAsAppMenu();
  const plain = await mervo.menu.create("MenuItem", { text: "Plain", handler: () => undefined });
  await plain.setAccelerator("CmdOrCtrl+P");
  await menu.append([plain, { item: "Quit" }]);
  await menu.remove(plain);
  const removed = await menu.removeAt(0);
  const found = await menu.get("open");
  use(previous, removed?.kind, found?.id);
  const about = await mervo.menu.create("Predefined", { item: { About: null } });
  const submenu = await mervo.menu.create("Submenu", { text: "More", icon: "Folder" });
  await submenu.setIcon(icon);
  await submenu.setAsMacHelpMenu();
  await mervo.menu.createDefault();
  use(about);

  // @ts-expect-error a menu has no text: the shell answers "unexpected menu item kind"
  await menu.text();
  // @ts-expect-error a plain item holds no items
  await plain.append([{ text: "x" }]);
  // @ts-expect-error a submenu cannot be the application menu
  await submenu.setAsAppMenu();
  // @ts-expect-error a plain item has no checked state
  await plain.setChecked(true);
  // @ts-expect-error a standard item has no key combination of the page's
  await about.setAccelerator("CmdOrCtrl+A");
  // @ts-expect-error a standard item needs its item
  await mervo.menu.create("Predefined");
  // @ts-expect-error "Copy" is a standard item's name, not a kind
  await mervo.menu.create("Copy");
  // @ts-expect-error a plain item's options have no checked state
  await mervo.menu.create("MenuItem", { text: "x", checked: true });
  // @ts-expect-error no standard item of this name
  await menu.append([{ item: "Print" }]);
  // @ts-expect-error no named icon of this name
  await menu.append([{ text: "x", icon: "Trash" }]);
  // @ts-expect-error a file path is no usable icon
  await submenu.setIcon("/usr/share/icons/x.png");
  // @ts-expect-error a check item needs its checked state as a boolean
  await menu.append([{ text: "x", checked: "yes" }]);
  // @ts-expect-error `checked` would make this a check item and drop its items
  await menu.append([{ text: "x", checked: true, items: [] }]);
  // @ts-expect-error `icon` would make this an icon item and drop its items
  await menu.append([{ text: "x", icon: "Folder", items: [{ text: "y" }] }]);
  // @ts-expect-error a standard item hears no handler
  await menu.append([{ item: "Copy", handler: () => undefined }]);
  // @ts-expect-error an item needs its text
  await menu.append([{ id: "nameless" }]);
  // @ts-expect-error a menu cannot sit inside a menu
  await menu.append([menu]);
  // @ts-expect-error popup positions are Physical or Logical
  await menu.popup({ at: { x: 1, y: 2 } });
  // @ts-expect-error the tray group does not exist in this shell
  await mervo.tray.create();
  await menu.close();
}

export async function rawCalls(): Promise<void> {
  const title: string = await call("plugin:window|title");
  const size = await call("plugin:image|size", { rid: 1 });
  const reference = await call("plugin:menu|new", { kind: "Check", options: { text: "x", checked: true } });
  use(title, size.width, reference[0], reference[1]);
  // @ts-expect-error a typo in the identifier
  await call("plugin:window|is_maximised");
  // @ts-expect-error not granted to the pages
  await call("plugin:window|close");
  // @ts-expect-error granted, but no such command in this shell
  await call("plugin:window|activity_name");
  // @ts-expect-error granted, but no tray group in this shell
  await call("plugin:tray|new");
  // @ts-expect-error the shell's own command is refused to hosted pages
  await call("start_drag");
  // @ts-expect-error the key is eventId
  await call("plugin:event|unlisten", { event: "x", id: 1 });
  // @ts-expect-error a required key left out
  await call("plugin:path|basename", {});
  // @ts-expect-error paths is a list of texts
  await call("plugin:path|join", { paths: "a/b" });
  // @ts-expect-error handler is a listener's callback id
  await call("plugin:event|listen", { event: "x", target: { kind: "Any" }, handler: "1" });
  // @ts-expect-error a menu item's handler is a channel name
  await call("plugin:menu|new", { kind: "MenuItem", handler: "7" });
  // @ts-expect-error text is read for items, not for a Menu
  await call("plugin:menu|text", { rid: 1, kind: "Menu" });
  // @ts-expect-error an image's rgba answers numbers
  const pixels: string[] = await call("plugin:image|rgba", { rid: 1 });
  // @ts-expect-error an image's size has no depth
  (await call("plugin:image|size", { rid: 1 })).depth;
  use(pixels);
  const name: CommandName = "plugin:shell|open";
  use(name);
}

export function failures(error: unknown): string {
  if (error instanceof CallError) {
    const kind: "refused" | "not-found" | "invalid-arguments" | "failed" = error.kind;
    // @ts-expect-error the kinds are the four above
    const other: "timeout" = error.kind;
    use(other);
    return `${error.command}: ${error.message} (${kind})`;
  }
  if (error instanceof OutsideDesktopError) return error.command;
  if (error instanceof DesktopError) return error.message;
  return String(error);
}

export function outside(): boolean {
  const desktop: boolean = mervo.isDesktop();
  return desktop;
}
