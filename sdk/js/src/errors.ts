// Every failure of this package is a DesktopError naming the command that
// failed; the shell's own text is the message, byte for byte.

/** What kind of answer a failed call got. */
export type CallErrorKind =
  /** The page may not call the command: "Command … not allowed by ACL". */
  | "refused"
  /** The shell has no such group or command: "plugin … not found", "Command … not found". */
  | "not-found"
  /** The payload did not read: "invalid args `key` for command `name`: …". */
  | "invalid-arguments"
  /** The command ran and failed, with its own text. */
  | "failed";

export class DesktopError extends Error {
  override name = "DesktopError";
  /** The command identifier, such as "plugin:window|title" ("a message stream" for one made outside the shell). */
  readonly command: string;

  constructor(command: string, message: string) {
    super(message);
    this.command = command;
  }
}

/** The shell answered the call with a failure. */
export class CallError extends DesktopError {
  override name = "CallError";
  readonly kind: CallErrorKind;
  /** The failure value as the shell sent it (a text for all of its own). */
  readonly value: unknown;

  constructor(command: string, value: unknown) {
    super(command, failureText(value));
    this.value = value;
    this.kind = classify(command, this.message);
  }
}

/** The page is not inside the Mervo Desktop shell (a browser tab, a test). */
export class OutsideDesktopError extends DesktopError {
  override name = "OutsideDesktopError";

  constructor(command: string) {
    super(command, `${command} needs the Mervo Desktop shell, and this page is not running inside it`);
  }
}

function failureText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  try {
    const text = JSON.stringify(value);
    if (text !== undefined) return text;
  } catch {
    // A value that does not serialise is named by its text below.
  }
  return String(value);
}

function classify(command: string, message: string): CallErrorKind {
  if (message === `Command ${command} not allowed by ACL`) return "refused";
  if (/^(plugin \S* not found|Command \S* not found)$/.test(message)) return "not-found";
  if (message.startsWith("invalid args `") || message.startsWith("invalid channel value `")) {
    return "invalid-arguments";
  }
  return "failed";
}
