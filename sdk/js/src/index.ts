// Mervo Desktop for the pages it shows: every command the shell answers,
// typed, in the shell's groups.
//
//   import * as mervo from "@mervo/desktop";
//   if (mervo.isDesktop()) await mervo.window.isMaximized();

export * as app from "./app.js";
export * as event from "./event.js";
export * as image from "./image.js";
export * as menu from "./menu.js";
export * as path from "./path.js";
export * as resources from "./resources.js";
export * as shell from "./shell.js";
export * as webview from "./webview.js";
export * as window from "./window.js";

export { call, CHANNEL_PREFIX, DRAG_REGION_ATTRIBUTE, isDesktop } from "./bridge.js";
export type { PageBridge } from "./bridge.js";
export type { CommandArguments, CommandMap, CommandName, CommandResult, NoArguments } from "./commands.js";
export { CallError, DesktopError, OutsideDesktopError } from "./errors.js";
export type { CallErrorKind } from "./errors.js";
export { emit, emitTo, listen, once, unlisten } from "./event.js";
export type { EventHandler, ListenOptions, Subscription } from "./event.js";
export { RgbaImage } from "./image.js";
export type { PixelBytes } from "./image.js";
export { MenuEntry } from "./menu.js";
export type {
  AboutSpec,
  CreateOptions,
  Entry,
  IconSpec,
  ImageSpec,
  ItemSpec,
  MenuHandler,
  PlacedEntry,
  PredefinedSpec,
} from "./menu.js";
export { Resource } from "./resources.js";
export * from "./shapes.js";
export { MessageStream } from "./stream.js";
