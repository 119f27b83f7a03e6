// Resources the shell holds for the page (images, menus and their items),
// by id. Each lives until closed or until the page goes.

import { call, TO_IPC } from "./bridge.js";

/** Releases the resource; a second close fails with "The resource id … is invalid.". */
export const close = async (rid: number): Promise<void> => {
  await call("plugin:resources|close", { rid });
};

export class Resource {
  constructor(readonly rid: number) {}

  close(): Promise<void> {
    return close(this.rid);
  }

  /** In a payload, the transport sends a resource as its id. */
  [TO_IPC](): unknown {
    return this.rid;
  }
}
