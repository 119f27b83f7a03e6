// The path group: the user's standard directories, and path arithmetic on
// texts done by the shell. Paths use "/".

import { call } from "./bridge.js";
import type { StandardDirectory } from "./shapes.js";

/**
 * A standard directory, with `path` appended when given (an absolute
 * `path` replaces it). Fails with "unknown path" when the system has none.
 */
export const resolveDirectory = (directory: StandardDirectory, path?: string): Promise<string> =>
  call("plugin:path|resolve_directory", path === undefined ? { directory } : { directory, path });
/** An absolute, normalised path: the paths in turn from the current directory. */
export const resolve = (...paths: string[]): Promise<string> => call("plugin:path|resolve", { paths });
export const normalize = (path: string): Promise<string> => call("plugin:path|normalize", { path });
/** The paths joined and normalised; "." for none. */
export const join = (...paths: string[]): Promise<string> => call("plugin:path|join", { paths });
/** The path without its last component; fails for "/" and "". */
export const dirname = (path: string): Promise<string> => call("plugin:path|dirname", { path });
/** The last component's extension, without the dot; fails when it has none. */
export const extname = (path: string): Promise<string> => call("plugin:path|extname", { path });
/** The last component, less `ext` when it ends with it. */
export const basename = (path: string, ext?: string): Promise<string> =>
  call("plugin:path|basename", ext === undefined ? { path } : { path, ext });
export const isAbsolute = (path: string): Promise<boolean> => call("plugin:path|is_absolute", { path });
