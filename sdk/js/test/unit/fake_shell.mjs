// A stand-in for what the shell puts in its pages: the bridge object with
// its callback registry, the platform flag and the event plugin's object.
// Calls are encoded as the shell's transport encodes them and answered by
// the test's `answer` function.

import { join } from "node:path";
import { pathToFileURL } from "node:url";

const dist = process.env.MERVO_SDK_DIST;
if (!dist) throw new Error("MERVO_SDK_DIST names the compiled package's dist folder (the build sets it)");

/** The compiled package, as a page imports it. */
export const sdk = await import(pathToFileURL(join(dist, "index.js")).href);

// The transport's replacer: maps become objects, nested byte arrays lists
// of numbers, and an object with the to-IPC hook what the hook answers.
function replacer(_key, value) {
  if (value instanceof Map) return Object.fromEntries(value.entries());
  if (value instanceof Uint8Array) return Array.from(value);
  if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  if (value !== null && typeof value === "object" && typeof value.__MERVO_TO_IPC__ === "function") {
    return value.__MERVO_TO_IPC__();
  }
  return value;
}

/** The payload as the shell receives it. */
export function onTheWire(payload) {
  return JSON.parse(JSON.stringify(payload === undefined ? {} : payload, replacer));
}

export class FakeShell {
  constructor(answer = () => null) {
    this.answer = answer;
    this.calls = [];
    this.callbacks = new Map();
    this.unregisteredListeners = [];
    let next = 1000;
    const shell = this;
    this.bridge = {
      invoke(cmd, payload = {}) {
        const call = { cmd, payload: onTheWire(payload) };
        shell.calls.push(call);
        return new Promise((resolve, reject) => {
          Promise.resolve()
            .then(() => shell.answer(call.cmd, call.payload))
            .then(resolve, reject);
        });
      },
      transformCallback(callback, once = false) {
        const id = next++;
        shell.callbacks.set(id, (data) => {
          if (once) shell.callbacks.delete(id);
          return callback(data);
        });
        return id;
      },
      unregisterCallback(id) {
        shell.callbacks.delete(id);
      },
      runCallback(id, data) {
        shell.callbacks.get(id)?.(data);
      },
      metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    };
  }

  install() {
    globalThis.isMervoDesktop = true;
    globalThis.__MERVO_BRIDGE__ = this.bridge;
    globalThis.__MERVO_EVENT_PLUGIN__ = {
      unregisterListener: (event, eventId) => this.unregisteredListeners.push([event, eventId]),
    };
    return this;
  }

  uninstall() {
    delete globalThis.isMervoDesktop;
    delete globalThis.__MERVO_BRIDGE__;
    delete globalThis.__MERVO_EVENT_PLUGIN__;
  }

  /** Hands data to a page callback, as the shell's reply scripts do. */
  run(id, data) {
    this.bridge.runCallback(id, data);
  }

  lastCall() {
    return this.calls[this.calls.length - 1];
  }
}

/** The page callback a channel id names. */
export function channelCallback(channelId) {
  const match = /^__CHANNEL__:(\d+)$/.exec(channelId);
  if (!match) throw new Error(`not a channel id: ${channelId}`);
  return Number(match[1]);
}
