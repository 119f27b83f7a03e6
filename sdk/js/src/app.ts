// The application group: who the running application is.

import { call } from "./bridge.js";
import type { BundleType } from "./shapes.js";

/** The package name, "Mervo". */
export const name = (): Promise<string> => call("plugin:app|name");
/** The package version, such as "0.0.1". */
export const version = (): Promise<string> => call("plugin:app|version");
/** The application identifier, "io.mervo.desktop". */
export const identifier = (): Promise<string> => call("plugin:app|identifier");
/** The version of the Mervo Desktop shell itself. */
export const shellVersion = (): Promise<string> => call("plugin:app|mervo_version");
/** How the shell was packaged ("deb", …), or null for a build or a plain install. */
export const bundleType = (): Promise<BundleType | null> => call("plugin:app|bundle_type");
export const supportsMultipleWindows = (): Promise<boolean> => call("plugin:app|supports_multiple_windows");
