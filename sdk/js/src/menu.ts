// The menu group: native menus built by the page, held by the shell as
// resources of the page's web view. A MenuEntry names one (its resource id,
// its menu id and its kind); what it offers depends on its kind, as the
// shell accepts kinds per command.

import { bridgeFor, call, send, TO_IPC } from "./bridge.js";
import type { RgbaImage } from "./image.js";
import { Resource } from "./resources.js";
import type {
  AboutRecord,
  AcceleratorKind,
  ContainerKind,
  EnableKind,
  ExistingItem,
  IconKind,
  ImageValue,
  ItemKind,
  ItemReference,
  MenuKind,
  MenuReference,
  NamedIcon,
  PopupPosition,
  PredefinedItem,
  TextKind,
} from "./shapes.js";
import { MessageStream } from "./stream.js";

/** Hears the item's menu id each time the user chooses it. */
export type MenuHandler = ((menuId: string) => void) | MessageStream<string>;

export type ImageSpec = RgbaImage | ImageValue;
export type IconSpec = NamedIcon | ImageSpec;
export type AboutSpec = Omit<AboutRecord, "icon"> & { icon?: ImageSpec };
export type PredefinedSpec = Exclude<PredefinedItem, { About: unknown }> | { About: AboutSpec | null };

type Without<Keys extends string> = { [Key in Keys]?: never };

interface SpecBase {
  /** The menu id that menu events name; the shell makes one when absent. */
  id?: string;
  text: string;
  enabled?: boolean;
}
interface ChoosableSpec extends SpecBase {
  handler?: MenuHandler;
  /** A key combination, such as "CmdOrCtrl+R". */
  accelerator?: string;
}

/**
 * One item of a menu: an entry made earlier, a standard item, a check item,
 * an item with an icon, a submenu or a plain item. The shell tells them
 * apart by their members (`item`, `checked`, `icon`, `items`), so each form
 * leaves out the others' members.
 */
export type ItemSpec =
  | PlacedEntry
  | ExistingItem
  | ({ item: PredefinedSpec; text?: string } & Without<
      "id" | "enabled" | "handler" | "accelerator" | "checked" | "icon" | "items"
    >)
  | (ChoosableSpec & { checked: boolean } & Without<"item" | "icon" | "items">)
  | (ChoosableSpec & { icon: IconSpec } & Without<"item" | "checked" | "items">)
  | (SpecBase & { items: readonly ItemSpec[] } & Without<"item" | "checked" | "icon" | "handler" | "accelerator">)
  | (ChoosableSpec & Without<"item" | "checked" | "icon" | "items">);

/** What `create` takes for each kind: the members that kind uses. */
export interface CreateOptions {
  Menu: { id?: string; items?: readonly ItemSpec[] };
  MenuItem: { id?: string; text?: string; enabled?: boolean; accelerator?: string; handler?: MenuHandler };
  Check: {
    id?: string;
    text?: string;
    enabled?: boolean;
    checked?: boolean;
    accelerator?: string;
    handler?: MenuHandler;
  };
  Icon: {
    id?: string;
    text?: string;
    enabled?: boolean;
    accelerator?: string;
    icon?: IconSpec;
    handler?: MenuHandler;
  };
  Submenu: { id?: string; text?: string; enabled?: boolean; icon?: IconSpec; items?: readonly ItemSpec[] };
  Predefined: { item: PredefinedSpec; text?: string };
}

type OptionList<Kind extends MenuKind> =
  Record<string, never> extends CreateOptions[Kind] ? [options?: CreateOptions[Kind]] : [options: CreateOptions[Kind]];

/** An entry made earlier, placed (again) in a menu: any MenuEntry but a menu. */
export interface PlacedEntry {
  readonly rid: number;
  readonly kind: ItemKind;
  [TO_IPC](): unknown;
}

/** An entry inside a menu, narrowed by its `kind`. */
export type Entry = { [Kind in ItemKind]: MenuEntry<Kind> }[ItemKind];

export class MenuEntry<Kind extends MenuKind = MenuKind> extends Resource {
  constructor(
    rid: number,
    /** The menu id, as menu events name it. */
    readonly id: string,
    readonly kind: Kind,
  ) {
    super(rid);
  }

  /** In `items`, the transport sends an entry as [resource id, kind]. */
  override [TO_IPC](): unknown {
    return [this.rid, this.kind];
  }

  // ---- menus and submenus

  append(this: MenuEntry<ContainerKind>, items: readonly ItemSpec[]): Promise<void> {
    return withItems("plugin:menu|append", items, (command, encoded) =>
      send(command, { ...this.target(), items: encoded }),
    );
  }

  prepend(this: MenuEntry<ContainerKind>, items: readonly ItemSpec[]): Promise<void> {
    return withItems("plugin:menu|prepend", items, (command, encoded) =>
      send(command, { ...this.target(), items: encoded }),
    );
  }

  /** Puts the items at `position` (past the end: at the end). */
  insert(this: MenuEntry<ContainerKind>, items: readonly ItemSpec[], position: number): Promise<void> {
    return withItems("plugin:menu|insert", items, (command, encoded) =>
      send(command, { ...this.target(), items: encoded, position }),
    );
  }

  async remove(this: MenuEntry<ContainerKind>, item: Entry): Promise<void> {
    await send("plugin:menu|remove", { ...this.target(), item });
  }

  /** Takes out the item at `position`; null when there is none. */
  async removeAt(this: MenuEntry<ContainerKind>, position: number): Promise<Entry | null> {
    return entryOrNull(await call("plugin:menu|remove_at", { ...this.target(), position }));
  }

  async items(this: MenuEntry<ContainerKind>): Promise<Entry[]> {
    return (await call("plugin:menu|items", this.target())).map(entryOf);
  }

  /** The item with this menu id, at any depth; null when there is none. */
  async get(this: MenuEntry<ContainerKind>, id: string): Promise<Entry | null> {
    return entryOrNull(await call("plugin:menu|get", { ...this.target(), id }));
  }

  /**
   * Shows the menu as a context menu of the window (the caller's, or the
   * one labelled `window`), at `at` or else at the pointer.
   */
  async popup(this: MenuEntry<ContainerKind>, options: { window?: string; at?: PopupPosition } = {}): Promise<void> {
    await call("plugin:menu|popup", { ...this.target(), ...options });
  }

  // ---- menus

  /** Makes this the application menu; answers the menu it replaced, or null. */
  async setAsAppMenu(this: MenuEntry<"Menu">): Promise<MenuEntry<"Menu"> | null> {
    return menuOrNull(await call("plugin:menu|set_as_app_menu", { rid: this.rid }));
  }

  /** Makes this the menu of a window (the caller's); answers its previous menu, or null. */
  async setAsWindowMenu(this: MenuEntry<"Menu">, window?: string): Promise<MenuEntry<"Menu"> | null> {
    const payload = window === undefined ? { rid: this.rid } : { rid: this.rid, window };
    return menuOrNull(await call("plugin:menu|set_as_window_menu", payload));
  }

  // ---- items

  text(this: MenuEntry<TextKind>): Promise<string> {
    return call("plugin:menu|text", this.target());
  }

  async setText(this: MenuEntry<TextKind>, text: string): Promise<void> {
    await call("plugin:menu|set_text", { ...this.target(), text });
  }

  isEnabled(this: MenuEntry<EnableKind>): Promise<boolean> {
    return call("plugin:menu|is_enabled", this.target());
  }

  async setEnabled(this: MenuEntry<EnableKind>, enabled: boolean): Promise<void> {
    await call("plugin:menu|set_enabled", { ...this.target(), enabled });
  }

  /** Sets the key combination, or removes it when none is given. */
  async setAccelerator(this: MenuEntry<AcceleratorKind>, accelerator?: string): Promise<void> {
    const target = this.target();
    await call("plugin:menu|set_accelerator", accelerator === undefined ? target : { ...target, accelerator });
  }

  isChecked(this: MenuEntry<"Check">): Promise<boolean> {
    return call("plugin:menu|is_checked", { rid: this.rid });
  }

  async setChecked(this: MenuEntry<"Check">, checked: boolean): Promise<void> {
    await call("plugin:menu|set_checked", { rid: this.rid, checked });
  }

  /** Sets the icon, or removes it when none is given. */
  async setIcon(this: MenuEntry<IconKind>, icon?: IconSpec): Promise<void> {
    const target = this.target();
    await send("plugin:menu|set_icon", icon === undefined ? target : { ...target, icon });
  }

  /** macOS: makes the submenu the system's Window menu. Elsewhere the shell only checks the entry. */
  async setAsMacWindowMenu(this: MenuEntry<"Submenu">): Promise<void> {
    await call("plugin:menu|set_as_windows_menu_for_nsapp", { rid: this.rid });
  }

  /** macOS: makes the submenu the system's Help menu. Elsewhere the shell only checks the entry. */
  async setAsMacHelpMenu(this: MenuEntry<"Submenu">): Promise<void> {
    await call("plugin:menu|set_as_help_menu_for_nsapp", { rid: this.rid });
  }

  private target(): { rid: number; kind: Kind } {
    return { rid: this.rid, kind: this.kind };
  }
}

/** Makes a menu or item of `kind`, held until closed or until the page goes. */
export async function create<Kind extends MenuKind>(
  kind: Kind,
  ...options: OptionList<Kind>
): Promise<MenuEntry<Kind>> {
  const command = "plugin:menu|new";
  bridgeFor(command);
  const { handler, ...rest } = (options[0] ?? {}) as { handler?: MenuHandler; items?: readonly ItemSpec[] };
  const streams: MessageStream<string>[] = [];
  try {
    const payload: Record<string, unknown> = { kind, options: encodeForm(rest, streams) };
    if (handler !== undefined) payload["handler"] = streamOf(handler, streams);
    const [rid, id] = (await send(command, payload)) as MenuReference;
    return new MenuEntry(rid, id, kind);
  } catch (error) {
    for (const stream of streams) stream.close();
    throw error;
  }
}

/** A new menu holding the toolkit's default application menu. */
export async function createDefault(): Promise<MenuEntry<"Menu">> {
  const [rid, id] = await call("plugin:menu|create_default");
  return new MenuEntry(rid, id, "Menu");
}

// Handlers given as functions become streams; the streams made for a call
// that fails are closed again.
async function withItems(
  command: string,
  items: readonly ItemSpec[],
  run: (command: string, encoded: unknown[]) => Promise<unknown>,
): Promise<void> {
  bridgeFor(command);
  const streams: MessageStream<string>[] = [];
  try {
    await run(command, items.map((item) => encodeForm(item, streams)));
  } catch (error) {
    for (const stream of streams) stream.close();
    throw error;
  }
}

function streamOf(handler: MenuHandler, streams: MessageStream<string>[]): MessageStream<string> {
  if (handler instanceof MessageStream) return handler;
  const stream = new MessageStream<string>(handler);
  streams.push(stream);
  return stream;
}

function encodeForm(form: unknown, streams: MessageStream<string>[]): unknown {
  if (form === null || typeof form !== "object" || Array.isArray(form) || form instanceof Resource) return form;
  const encoded: Record<string, unknown> = { ...(form as Record<string, unknown>) };
  const handler = encoded["handler"];
  if (typeof handler === "function" || handler instanceof MessageStream) {
    encoded["handler"] = streamOf(handler as MenuHandler, streams);
  }
  const items = encoded["items"];
  if (Array.isArray(items)) encoded["items"] = items.map((item: unknown) => encodeForm(item, streams));
  return encoded;
}

function entryOf([rid, id, kind]: ItemReference): Entry {
  return new MenuEntry(rid, id, kind) as Entry;
}

function entryOrNull(reference: ItemReference | null): Entry | null {
  return reference === null ? null : entryOf(reference);
}

function menuOrNull(reference: MenuReference | null): MenuEntry<"Menu"> | null {
  return reference === null ? null : new MenuEntry(reference[0], reference[1], "Menu");
}
