// Every command the shell answers to its pages, with the payload it reads
// and the result it sends. The build compares these identifiers with the
// shell's permission table and command groups; a command added to or taken
// from either fails that check until this table follows.

import type {
  AcceleratorKind,
  BundleType,
  ChannelId,
  ContainerKind,
  CursorPosition,
  EnableKind,
  ExistingItem,
  IconKind,
  IconValue,
  ItemPayload,
  ItemReference,
  ListenerTarget,
  MenuKind,
  MenuReference,
  Monitor,
  NewOptions,
  OpenProgram,
  PopupPosition,
  Position,
  Size,
  StandardDirectory,
  TextKind,
  Theme,
  WebviewReference,
} from "./shapes.js";

/** A command that reads no argument. */
export type NoArguments = Record<string, never>;

/** `label`: the window (web view) with that label; absent or "" the caller's own. */
interface Target {
  label?: string;
}

interface Command<Arguments, Result> {
  arguments: Arguments;
  result: Result;
}

/** The item commands' `rid` and `kind`. */
interface MenuTarget<Kind extends MenuKind> {
  rid: number;
  kind: Kind;
}

type NewArguments = {
  [Kind in MenuKind]: {
    kind: Kind;
    options?: NewOptions[Kind];
  } & (Kind extends "MenuItem" | "Check" | "Icon" ? { handler?: ChannelId } : { handler?: never });
}[MenuKind];

export interface CommandMap {
  "plugin:app|bundle_type": Command<NoArguments, BundleType | null>;
  "plugin:app|identifier": Command<NoArguments, string>;
  "plugin:app|mervo_version": Command<NoArguments, string>;
  "plugin:app|name": Command<NoArguments, string>;
  "plugin:app|supports_multiple_windows": Command<NoArguments, boolean>;
  "plugin:app|version": Command<NoArguments, string>;

  "plugin:event|emit": Command<{ event: string; payload?: unknown }, null>;
  "plugin:event|emit_to": Command<{ target: ListenerTarget; event: string; payload?: unknown }, null>;
  "plugin:event|listen": Command<{ event: string; target: ListenerTarget; handler: number }, number>;
  "plugin:event|unlisten": Command<{ event: string; eventId: number }, null>;

  /** Never succeeds: this shell decodes no image format. */
  "plugin:image|from_bytes": Command<Record<string, unknown>, never>;
  /** Never succeeds: this shell decodes no image format. */
  "plugin:image|from_path": Command<Record<string, unknown>, never>;
  "plugin:image|new": Command<{ rgba: readonly number[]; width: number; height: number }, number>;
  "plugin:image|rgba": Command<{ rid: number }, number[]>;
  "plugin:image|size": Command<{ rid: number }, Size>;

  "plugin:menu|append": Command<MenuTarget<ContainerKind> & { items: readonly ItemPayload[] }, null>;
  "plugin:menu|create_default": Command<NoArguments, MenuReference>;
  "plugin:menu|get": Command<MenuTarget<ContainerKind> & { id: string }, ItemReference | null>;
  "plugin:menu|insert": Command<
    MenuTarget<ContainerKind> & { items: readonly ItemPayload[]; position: number },
    null
  >;
  "plugin:menu|is_checked": Command<{ rid: number }, boolean>;
  "plugin:menu|is_enabled": Command<MenuTarget<EnableKind>, boolean>;
  "plugin:menu|items": Command<MenuTarget<ContainerKind>, ItemReference[]>;
  "plugin:menu|new": Command<NewArguments, MenuReference>;
  "plugin:menu|popup": Command<MenuTarget<ContainerKind> & { window?: string; at?: PopupPosition }, null>;
  "plugin:menu|prepend": Command<MenuTarget<ContainerKind> & { items: readonly ItemPayload[] }, null>;
  "plugin:menu|remove": Command<MenuTarget<ContainerKind> & { item: ExistingItem }, null>;
  "plugin:menu|remove_at": Command<MenuTarget<ContainerKind> & { position: number }, ItemReference | null>;
  "plugin:menu|set_accelerator": Command<MenuTarget<AcceleratorKind> & { accelerator?: string }, null>;
  "plugin:menu|set_as_app_menu": Command<{ rid: number }, MenuReference | null>;
  "plugin:menu|set_as_help_menu_for_nsapp": Command<{ rid: number }, null>;
  "plugin:menu|set_as_window_menu": Command<{ rid: number; window?: string }, MenuReference | null>;
  "plugin:menu|set_as_windows_menu_for_nsapp": Command<{ rid: number }, null>;
  "plugin:menu|set_checked": Command<{ rid: number; checked: boolean }, null>;
  "plugin:menu|set_enabled": Command<MenuTarget<EnableKind> & { enabled: boolean }, null>;
  "plugin:menu|set_icon": Command<MenuTarget<IconKind> & { icon?: IconValue }, null>;
  "plugin:menu|set_text": Command<MenuTarget<TextKind> & { text: string }, null>;
  "plugin:menu|text": Command<MenuTarget<TextKind>, string>;

  "plugin:path|basename": Command<{ path: string; ext?: string }, string>;
  "plugin:path|dirname": Command<{ path: string }, string>;
  "plugin:path|extname": Command<{ path: string }, string>;
  "plugin:path|is_absolute": Command<{ path: string }, boolean>;
  "plugin:path|join": Command<{ paths: readonly string[] }, string>;
  "plugin:path|normalize": Command<{ path: string }, string>;
  "plugin:path|resolve": Command<{ paths: readonly string[] }, string>;
  "plugin:path|resolve_directory": Command<{ directory: StandardDirectory; path?: string }, string>;

  "plugin:resources|close": Command<{ rid: number }, null>;

  "plugin:shell|open": Command<{ path: string; with?: OpenProgram }, null>;

  "plugin:webview|get_all_webviews": Command<NoArguments, WebviewReference[]>;
  "plugin:webview|webview_position": Command<Target, Position>;
  "plugin:webview|webview_size": Command<Target, Size>;

  "plugin:window|available_monitors": Command<Target, Monitor[]>;
  "plugin:window|current_monitor": Command<Target, Monitor | null>;
  "plugin:window|cursor_position": Command<Target, CursorPosition>;
  "plugin:window|get_all_windows": Command<NoArguments, string[]>;
  "plugin:window|inner_position": Command<Target, Position>;
  "plugin:window|inner_size": Command<Target, Size>;
  "plugin:window|internal_toggle_maximize": Command<Target, null>;
  "plugin:window|is_always_on_top": Command<Target, boolean>;
  "plugin:window|is_closable": Command<Target, boolean>;
  "plugin:window|is_decorated": Command<Target, boolean>;
  "plugin:window|is_enabled": Command<Target, boolean>;
  "plugin:window|is_focused": Command<Target, boolean>;
  "plugin:window|is_fullscreen": Command<Target, boolean>;
  "plugin:window|is_maximizable": Command<Target, boolean>;
  "plugin:window|is_maximized": Command<Target, boolean>;
  "plugin:window|is_minimizable": Command<Target, boolean>;
  "plugin:window|is_minimized": Command<Target, boolean>;
  "plugin:window|is_resizable": Command<Target, boolean>;
  "plugin:window|is_visible": Command<Target, boolean>;
  "plugin:window|monitor_from_point": Command<Target & { x: number; y: number }, Monitor | null>;
  "plugin:window|outer_position": Command<Target, Position>;
  "plugin:window|outer_size": Command<Target, Size>;
  "plugin:window|primary_monitor": Command<Target, Monitor | null>;
  "plugin:window|scale_factor": Command<Target, number>;
  "plugin:window|set_focus": Command<Target, null>;
  "plugin:window|start_dragging": Command<Target, null>;
  "plugin:window|theme": Command<Target, Theme>;
  "plugin:window|title": Command<Target, string>;
}

export type CommandName = keyof CommandMap;
export type CommandArguments<Name extends CommandName> = CommandMap[Name]["arguments"];
export type CommandResult<Name extends CommandName> = CommandMap[Name]["result"];
