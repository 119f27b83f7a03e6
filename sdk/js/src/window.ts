// The window group. Each function acts on the window with the label given,
// or, without one, on the window of the calling page; an unknown label
// fails with "window not found".

import { call } from "./bridge.js";
import type { CursorPosition, Monitor, Position, Size, Theme } from "./shapes.js";

const on = (label: string | undefined) => (label === undefined ? {} : { label });

/** Every screen of the desktop (possibly none). */
export const availableMonitors = (label?: string): Promise<Monitor[]> =>
  call("plugin:window|available_monitors", on(label));
/** The screen that holds the window, or null. */
export const currentMonitor = (label?: string): Promise<Monitor | null> =>
  call("plugin:window|current_monitor", on(label));
/** The desktop's primary screen, or null. */
export const primaryMonitor = (label?: string): Promise<Monitor | null> =>
  call("plugin:window|primary_monitor", on(label));
/** The screen that holds the desktop point (x, y), or null. */
export const monitorFromPoint = (x: number, y: number, label?: string): Promise<Monitor | null> =>
  call("plugin:window|monitor_from_point", { ...on(label), x, y });
/** The pointer on the desktop. */
export const cursorPosition = (label?: string): Promise<CursorPosition> =>
  call("plugin:window|cursor_position", on(label));

/** The labels of every window. */
export const labels = (): Promise<string[]> => call("plugin:window|get_all_windows");

/** The content area's place on the desktop. */
export const innerPosition = (label?: string): Promise<Position> => call("plugin:window|inner_position", on(label));
/** The outer frame's place on the desktop. */
export const outerPosition = (label?: string): Promise<Position> => call("plugin:window|outer_position", on(label));
/** The content area's size. */
export const innerSize = (label?: string): Promise<Size> => call("plugin:window|inner_size", on(label));
/** The outer frame's size. */
export const outerSize = (label?: string): Promise<Size> => call("plugin:window|outer_size", on(label));
/** Physical pixels per logical pixel. */
export const scaleFactor = (label?: string): Promise<number> => call("plugin:window|scale_factor", on(label));
export const theme = (label?: string): Promise<Theme> => call("plugin:window|theme", on(label));
export const title = (label?: string): Promise<string> => call("plugin:window|title", on(label));

export const isAlwaysOnTop = (label?: string): Promise<boolean> => call("plugin:window|is_always_on_top", on(label));
export const isClosable = (label?: string): Promise<boolean> => call("plugin:window|is_closable", on(label));
export const isDecorated = (label?: string): Promise<boolean> => call("plugin:window|is_decorated", on(label));
export const isEnabled = (label?: string): Promise<boolean> => call("plugin:window|is_enabled", on(label));
export const isFocused = (label?: string): Promise<boolean> => call("plugin:window|is_focused", on(label));
export const isFullscreen = (label?: string): Promise<boolean> => call("plugin:window|is_fullscreen", on(label));
export const isMaximizable = (label?: string): Promise<boolean> => call("plugin:window|is_maximizable", on(label));
export const isMaximized = (label?: string): Promise<boolean> => call("plugin:window|is_maximized", on(label));
export const isMinimizable = (label?: string): Promise<boolean> => call("plugin:window|is_minimizable", on(label));
export const isMinimized = (label?: string): Promise<boolean> => call("plugin:window|is_minimized", on(label));
export const isResizable = (label?: string): Promise<boolean> => call("plugin:window|is_resizable", on(label));
export const isVisible = (label?: string): Promise<boolean> => call("plugin:window|is_visible", on(label));

/** Brings the window to the front with the keyboard focus. */
export const focus = async (label?: string): Promise<void> => {
  await call("plugin:window|set_focus", on(label));
};
/**
 * Starts moving the window with the pointer, while the primary button
 * stays down: call it from a `mousedown` of button 0. Answers once the move
 * has begun. Marked drag regions need no script (DRAG_REGION_ATTRIBUTE).
 */
export const startDragging = async (label?: string): Promise<void> => {
  await call("plugin:window|start_dragging", on(label));
};
/** Maximizes the window, or restores a maximized one; does nothing to a window that is not resizable. */
export const toggleMaximize = async (label?: string): Promise<void> => {
  await call("plugin:window|internal_toggle_maximize", on(label));
};
