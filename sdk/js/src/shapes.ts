// The values that cross between the page and the shell, as the shell sends
// and reads them. Lengths and coordinates are physical pixels in the
// desktop's coordinate space unless a name says otherwise.

/** A point: whole numbers (signed 32-bit). */
export interface Position {
  x: number;
  y: number;
}

/** The pointer's place on the desktop: fractional numbers. */
export interface CursorPosition {
  x: number;
  y: number;
}

/** Whole numbers (unsigned 32-bit). */
export interface Size {
  width: number;
  height: number;
}

export interface Rect {
  position: Position;
  size: Size;
}

export interface Monitor {
  /** null when the system gives the screen no name. */
  name: string | null;
  size: Size;
  position: Position;
  /** The part of the screen that windows may use. */
  workArea: Rect;
  scaleFactor: number;
}

export type Theme = "light" | "dark";

/** A web view and the window that holds it. */
export interface WebviewReference {
  window_label: string;
  label: string;
}

/** How the running shell was packaged; null for a build or a plain install. */
export type BundleType = "deb" | "rpm" | "appimage" | "msi" | "nsis";

/**
 * The standard directories of the path group, by the number the shell
 * reads. Use the names: `path.resolveDirectory(StandardDirectory.AppData)`.
 */
export const StandardDirectory = {
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23,
} as const;
export type StandardDirectory = (typeof StandardDirectory)[keyof typeof StandardDirectory];

/** A program that `shell.open` may hand a target to. */
export type OpenProgram =
  | "open"
  | "start"
  | "xdg-open"
  | "gio"
  | "gnome-open"
  | "kde-open"
  | "wslview"
  | "firefox"
  | "chrome"
  | "google chrome"
  | "chromium"
  | "safari";

// ---- events

/** Whose listeners an event reaches, or what a listener hears. */
export type ListenerTarget =
  | { kind: "Any" }
  | { kind: "App" }
  | { kind: "AnyLabel" | "Window" | "Webview" | "WebviewWindow"; label: string };

/** The events the shell sends about a window, by name, with their payloads. */
export interface WindowEvents {
  "mervo://resize": Size;
  "mervo://move": Position;
  "mervo://close-requested": null;
  "mervo://destroyed": null;
  "mervo://focus": null;
  "mervo://blur": null;
  "mervo://scale-change": { scaleFactor: number; size: Size };
  "mervo://drag-enter": { paths: string[]; position: Position };
  "mervo://drag-over": { position: Position };
  "mervo://drag-drop": { paths: string[]; position: Position };
  "mervo://drag-leave": null;
  "mervo://theme-changed": Theme;
}
export type WindowEventName = keyof WindowEvents;

/** An event as a listener receives it. */
export interface DesktopEvent<Payload> {
  /** The event's name. */
  event: string;
  /** null when the sender gave none. */
  payload: Payload;
  /** The listener's id. */
  id: number;
}

// ---- channels

/** How a channel is named in a payload: the page callback that hears it. */
export type ChannelId = `__CHANNEL__:${number}`;

/** One message of a channel as its page callback receives it. */
export type ChannelMessage<T> = { message: T; index: number } | { end: true; index: number };

// ---- menus

export type MenuKind = "Menu" | "MenuItem" | "Predefined" | "Submenu" | "Check" | "Icon";
/** The kinds an item inside a menu can have. */
export type ItemKind = Exclude<MenuKind, "Menu">;
/** What holds items: append, prepend, insert, remove, items, get, popup. */
export type ContainerKind = "Menu" | "Submenu";
/** What has a text: text, set_text. */
export type TextKind = "MenuItem" | "Predefined" | "Submenu" | "Check" | "Icon";
/** What can be enabled and disabled. */
export type EnableKind = "MenuItem" | "Submenu" | "Check" | "Icon";
/** What has a key combination. */
export type AcceleratorKind = "MenuItem" | "Check" | "Icon";
/** What can show an icon. */
export type IconKind = "Submenu" | "Icon";

/** [resource id, menu id] */
export type MenuReference = [rid: number, id: string];
/** [resource id, menu id, kind] */
export type ItemReference = [rid: number, id: string, kind: ItemKind];
/** [resource id, kind]: an item made earlier, placed again. */
export type ExistingItem = readonly [rid: number, kind: ItemKind];

/** The system's named menu icons. */
export type NamedIcon =
  | "Add"
  | "Advanced"
  | "Bluetooth"
  | "Bookmarks"
  | "Caution"
  | "ColorPanel"
  | "ColumnView"
  | "Computer"
  | "EnterFullScreen"
  | "Everyone"
  | "ExitFullScreen"
  | "FlowView"
  | "Folder"
  | "FolderBurnable"
  | "FolderSmart"
  | "FollowLinkFreestanding"
  | "FontPanel"
  | "GoLeft"
  | "GoRight"
  | "Home"
  | "IChatTheater"
  | "IconView"
  | "Info"
  | "InvalidDataFreestanding"
  | "LeftFacingTriangle"
  | "ListView"
  | "LockLocked"
  | "LockUnlocked"
  | "MenuMixedState"
  | "MenuOnState"
  | "MobileMe"
  | "MultipleDocuments"
  | "Network"
  | "Path"
  | "PreferencesGeneral"
  | "QuickLook"
  | "RefreshFreestanding"
  | "Refresh"
  | "Remove"
  | "RevealFreestanding"
  | "RightFacingTriangle"
  | "Share"
  | "Slideshow"
  | "SmartBadge"
  | "StatusAvailable"
  | "StatusNone"
  | "StatusPartiallyAvailable"
  | "StatusUnavailable"
  | "StopProgressFreestanding"
  | "StopProgress"
  | "TrashEmpty"
  | "TrashFull"
  | "User"
  | "UserAccounts"
  | "UserGroup"
  | "UserGuest";

/** Pixels for a menu icon or an About dialog: four bytes per pixel, row by row. */
export interface RgbaPixels {
  rgba: readonly number[];
  width: number;
  height: number;
}

/** An image as the shell reads one: an image resource id, or pixels. */
export type ImageValue = number | RgbaPixels;
export type IconValue = NamedIcon | ImageValue;

/** What an About item's dialog shows; absent members are not shown. */
export interface AboutRecord {
  name?: string;
  version?: string;
  shortVersion?: string;
  authors?: string[];
  comments?: string;
  copyright?: string;
  license?: string;
  website?: string;
  websiteLabel?: string;
  credits?: string;
  icon?: ImageValue;
}

/** The standard items, each doing what the system does for it. */
export type PredefinedItem =
  | "Separator"
  | "Copy"
  | "Cut"
  | "Paste"
  | "SelectAll"
  | "Undo"
  | "Redo"
  | "Minimize"
  | "Maximize"
  | "Fullscreen"
  | "Hide"
  | "HideOthers"
  | "ShowAll"
  | "CloseWindow"
  | "Quit"
  | "Services"
  | "BringAllToFront"
  | { About: AboutRecord | null };

/** Where a popup menu opens, relative to the window's content area. */
export type PopupPosition = { Physical: { x: number; y: number } } | { Logical: { x: number; y: number } };

// Members that a form must not carry: the shell would read the object as
// another form, or ignore them.
type Without<Keys extends string> = { [Key in Keys]?: never };

interface ItemBase {
  id?: string;
  text: string;
  enabled?: boolean;
}
interface ChoosableItem extends ItemBase {
  /** The channel that hears the item's menu id each time it is chosen. */
  handler?: ChannelId;
  /** A key combination, such as "CmdOrCtrl+R". */
  accelerator?: string;
}

/**
 * One element of `items`, as the shell reads it: the first form whose
 * required members are present is used.
 */
export type ItemPayload =
  | ExistingItem
  | ({ item: PredefinedItem; text?: string } & Without<
      "id" | "enabled" | "handler" | "accelerator" | "checked" | "icon" | "items"
    >)
  | (ChoosableItem & { checked: boolean } & Without<"item" | "icon" | "items">)
  | (ChoosableItem & { icon: IconValue } & Without<"item" | "checked" | "items">)
  | (ItemBase & { items: readonly ItemPayload[] } & Without<"item" | "checked" | "icon" | "handler" | "accelerator">)
  | (ChoosableItem & Without<"item" | "checked" | "icon" | "items">);

/** The options of `plugin:menu|new`, by the kind made. */
export interface NewOptions {
  Menu: { id?: string; items?: readonly ItemPayload[] };
  MenuItem: { id?: string; text?: string; enabled?: boolean; accelerator?: string };
  Check: { id?: string; text?: string; enabled?: boolean; checked?: boolean; accelerator?: string };
  Icon: { id?: string; text?: string; enabled?: boolean; accelerator?: string; icon?: IconValue };
  Submenu: { id?: string; text?: string; enabled?: boolean; icon?: IconValue; items?: readonly ItemPayload[] };
  Predefined: { item: PredefinedItem; text?: string };
}
