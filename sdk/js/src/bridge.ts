// The shell's page globals, read when a call is made (never at import, so
// that importing works anywhere), and the one path every call takes.

import type { CommandArguments, CommandName, CommandResult } from "./commands.js";
import { CallError, OutsideDesktopError } from "./errors.js";

/** The bridge object the shell installs in each of its pages. */
export interface PageBridge {
  invoke(command: string, payload?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  transformCallback(callback: (data: never) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  metadata?: { currentWindow: { label: string }; currentWebview: { label: string } };
}

interface PageGlobals {
  isMervoDesktop?: unknown;
  __MERVO_BRIDGE__?: PageBridge;
  __MERVO_EVENT_PLUGIN__?: { unregisterListener(event: string, eventId: number): void };
}

function pageGlobals(): PageGlobals {
  return globalThis as unknown as PageGlobals;
}

/** True in a page of the Mervo Desktop shell; false in a browser tab. */
export function isDesktop(): boolean {
  const page = pageGlobals();
  return page.isMervoDesktop === true && typeof page.__MERVO_BRIDGE__?.invoke === "function";
}

/** The bridge, or the error that a call of `command` fails with outside the shell. */
export function bridgeFor(command: string): PageBridge {
  if (!isDesktop()) throw new OutsideDesktopError(command);
  return pageGlobals().__MERVO_BRIDGE__ as PageBridge;
}

/**
 * A listener's failure, reported as an uncaught error of the page, so that
 * it keeps no other listener from hearing.
 */
export function reportError(error: unknown): void {
  const report = (globalThis as { reportError?: (error: unknown) => void }).reportError;
  if (typeof report === "function") report(error);
  else void Promise.reject(error);
}

export function removeListenerCallback(event: string, eventId: number): void {
  pageGlobals().__MERVO_EVENT_PLUGIN__?.unregisterListener(event, eventId);
}

/**
 * Sends one call. The payload may hold this package's objects (resources,
 * menu entries, streams): the shell's transport replaces each by what its
 * `__MERVO_TO_IPC__` method answers. Rejects with a DesktopError.
 */
export function send(command: string, payload: object = {}): Promise<unknown> {
  let bridge: PageBridge;
  try {
    bridge = bridgeFor(command);
  } catch (error) {
    return Promise.reject(error);
  }
  let answer: Promise<unknown>;
  try {
    answer = bridge.invoke(command, payload);
  } catch (value) {
    return Promise.reject(new CallError(command, value));
  }
  return Promise.resolve(answer).then(undefined, (value: unknown) => {
    throw new CallError(command, value);
  });
}

type ArgumentList<Name extends CommandName> =
  Record<string, never> extends CommandArguments<Name>
    ? [payload?: CommandArguments<Name>]
    : [payload: CommandArguments<Name>];

/**
 * Calls a command by its identifier, with the payload it reads and the
 * result it answers typed: the same calls the groups of this package make.
 */
export function call<Name extends CommandName>(
  command: Name,
  ...payload: ArgumentList<Name>
): Promise<CommandResult<Name>> {
  return send(command, payload[0]) as Promise<CommandResult<Name>>;
}

/** The name a callback is given when a command streams to it. */
export const CHANNEL_PREFIX = "__CHANNEL__:";

/** The attribute that marks where a press drags the window (see the README). */
export const DRAG_REGION_ATTRIBUTE = "data-mervo-drag-region";

/** The method by which the shell's transport encodes an object of this package. */
export const TO_IPC = "__MERVO_TO_IPC__";
