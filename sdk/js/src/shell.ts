// The shell group: outside addresses handed to the desktop.

import { call } from "./bridge.js";
import type { OpenProgram } from "./shapes.js";

/**
 * Opens an https, http, mailto or tel address with the desktop's default
 * handler, or with `program`. Anything else (file addresses, other
 * schemes) fails with the shell's validation text and opens nothing.
 */
export const open = async (target: string, program?: OpenProgram): Promise<void> => {
  await call("plugin:shell|open", program === undefined ? { path: target } : { path: target, with: program });
};
