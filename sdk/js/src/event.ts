// Events between pages, and the window's own events (`mervo://…`).

import { bridgeFor, removeListenerCallback, reportError, send } from "./bridge.js";
import type { DesktopEvent, ListenerTarget, WindowEventName, WindowEvents } from "./shapes.js";

export type EventHandler<Payload> = (event: DesktopEvent<Payload>) => void;

export interface ListenOptions {
  /**
   * What the listener hears: `{ kind: "Any" }` (the default) hears every
   * event of its name, whatever it was sent to. A close-requested listener
   * of `{ kind: "Window", label }` keeps that window open when the user asks
   * to close it, and no page can close it then.
   */
  target?: ListenerTarget;
}

/** A listener the shell holds; `unlisten()` removes it. */
export interface Subscription {
  readonly event: string;
  /** The listener id the shell gave it. */
  readonly id: number;
  unlisten(): Promise<void>;
}

// A name under the window events' prefix that is not one of them is a typo.
type CustomEventName<Name extends string> = Name extends `mervo://${string}` ? never : Name;

const ANY: ListenerTarget = { kind: "Any" };

async function register<Payload>(
  event: string,
  handler: EventHandler<Payload>,
  options: ListenOptions | undefined,
  once: boolean,
): Promise<Subscription> {
  const command = "plugin:event|listen";
  const bridge = bridgeFor(command);
  let subscription: Subscription | undefined;
  let heard = false;
  // The first event may come before the shell's answer names the listener.
  const removeOnce = () => void subscription?.unlisten().catch(() => undefined);
  const callback = bridge.transformCallback((delivered: DesktopEvent<Payload>) => {
    if (once) {
      if (heard) return;
      heard = true;
      removeOnce();
    }
    try {
      handler(delivered);
    } catch (error) {
      reportError(error);
    }
  });
  let id: number;
  try {
    id = (await send(command, { event, target: options?.target ?? ANY, handler: callback })) as number;
  } catch (error) {
    bridge.unregisterCallback(callback);
    throw error;
  }
  let removed = false;
  subscription = {
    event,
    id,
    unlisten: () => {
      if (removed) return Promise.resolve();
      removed = true;
      return unlisten(event, id);
    },
  };
  if (heard) removeOnce();
  return subscription;
}

/** Hears a window event of the shell, its payload typed by its name. */
export function listen<Name extends WindowEventName>(
  event: Name,
  handler: EventHandler<WindowEvents[Name]>,
  options?: ListenOptions,
): Promise<Subscription>;
/** Hears an event that pages send, with the payload type they agreed on. */
export function listen<Payload = unknown, Name extends string = string>(
  event: CustomEventName<Name>,
  handler: EventHandler<Payload>,
  options?: ListenOptions,
): Promise<Subscription>;
export function listen(event: string, handler: EventHandler<unknown>, options?: ListenOptions): Promise<Subscription> {
  return register(event, handler, options, false);
}

/** Like listen, for the next event only; the listener is removed after it. */
export function once<Name extends WindowEventName>(
  event: Name,
  handler: EventHandler<WindowEvents[Name]>,
  options?: ListenOptions,
): Promise<Subscription>;
export function once<Payload = unknown, Name extends string = string>(
  event: CustomEventName<Name>,
  handler: EventHandler<Payload>,
  options?: ListenOptions,
): Promise<Subscription>;
export function once(event: string, handler: EventHandler<unknown>, options?: ListenOptions): Promise<Subscription> {
  return register(event, handler, options, true);
}

/**
 * Removes a listener: the page stops hearing it at once, and the shell
 * forgets it. An id the shell never gave changes nothing.
 */
export async function unlisten(event: string, id: number): Promise<void> {
  const command = "plugin:event|unlisten";
  bridgeFor(command);
  removeListenerCallback(event, id);
  await send(command, { event, eventId: id });
}

/** Sends an event to every listener of its name, in every page. */
export async function emit<Payload = unknown>(event: string, payload?: Payload): Promise<void> {
  await send("plugin:event|emit", payload === undefined ? { event } : { event, payload });
}

/**
 * Sends an event to the listeners that `target` selects (and to every
 * listener of kind Any).
 */
export async function emitTo<Payload = unknown>(
  target: ListenerTarget,
  event: string,
  payload?: Payload,
): Promise<void> {
  await send("plugin:event|emit_to", payload === undefined ? { target, event } : { target, event, payload });
}
