// The image group: RGBA images held by the shell for menu icons and About
// dialogs.

import { call, send } from "./bridge.js";
import { Resource } from "./resources.js";
import type { Size } from "./shapes.js";

export type PixelBytes = Uint8Array | Uint8ClampedArray | ArrayBuffer | readonly number[];

export class RgbaImage extends Resource {
  /** An image of four bytes per pixel, row by row. */
  static async create(rgba: PixelBytes, width: number, height: number): Promise<RgbaImage> {
    // The transport sends a nested Uint8Array or ArrayBuffer as a list of
    // byte numbers, but not the clamped kind that canvases give.
    const bytes =
      rgba instanceof Uint8ClampedArray ? new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.length) : rgba;
    const rid = (await send("plugin:image|new", { rgba: bytes, width, height })) as number;
    return new RgbaImage(rid);
  }

  /** The pixels, as a list of byte numbers. */
  rgba(): Promise<number[]> {
    return call("plugin:image|rgba", { rid: this.rid });
  }

  size(): Promise<Size> {
    return call("plugin:image|size", { rid: this.rid });
  }
}

/** Always fails: this shell decodes no image file format; use RgbaImage.create. */
export const fromBytes = (bytes: PixelBytes): Promise<never> =>
  send("plugin:image|from_bytes", { bytes }) as Promise<never>;
/** Always fails: this shell decodes no image file format; use RgbaImage.create. */
export const fromPath = (path: string): Promise<never> => send("plugin:image|from_path", { path }) as Promise<never>;
