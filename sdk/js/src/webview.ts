// The web view group. Without a label, the calling page's web view; an
// unknown label fails with "webview not found".

import { call } from "./bridge.js";
import type { Position, Size, WebviewReference } from "./shapes.js";

const on = (label: string | undefined) => (label === undefined ? {} : { label });

/** Every web view and the window that holds it. */
export const all = (): Promise<WebviewReference[]> => call("plugin:webview|get_all_webviews");
/** The web view's place inside its window. */
export const position = (label?: string): Promise<Position> => call("plugin:webview|webview_position", on(label));
export const size = (label?: string): Promise<Size> => call("plugin:webview|webview_size", on(label));
