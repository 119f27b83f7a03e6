// A channel from the shell to the page: messages in the order the shell
// numbered them, then one end. Large messages travel apart and may arrive
// after later small ones, so messages wait here until their turn.

import { bridgeFor, CHANNEL_PREFIX, reportError, TO_IPC } from "./bridge.js";
import type { ChannelId, ChannelMessage } from "./shapes.js";

type Listener<T> = (message: T) => void;

interface Reader<T> {
  queue: T[];
  wake: (() => void) | undefined;
}

export class MessageStream<T> implements AsyncIterable<T> {
  /** The channel's name in a payload. */
  readonly id: ChannelId;
  /** Settles with the number of messages once the shell has ended the channel. */
  readonly ended: Promise<number>;

  private readonly callback: number;
  private readonly listeners = new Set<Listener<T>>();
  private readonly readers = new Set<Reader<T>>();
  // Messages that came before anyone listened or read, for the first one who does.
  private backlog: T[] | undefined = [];
  private readonly early = new Map<number, T>();
  private next = 0;
  private endIndex: number | undefined;
  private done = false;
  private settleEnd!: (count: number) => void;

  /**
   * Outside the shell this throws an OutsideDesktopError. A listener given
   * here hears every message.
   */
  constructor(listener?: Listener<T>) {
    const bridge = bridgeFor("a message stream");
    this.ended = new Promise((resolve) => (this.settleEnd = resolve));
    if (listener) this.onMessage(listener);
    this.callback = bridge.transformCallback((data: ChannelMessage<T>) => this.receive(data));
    this.id = `${CHANNEL_PREFIX}${this.callback}` as ChannelId;
  }

  /** Adds a listener; answers a function that removes it. */
  onMessage(listener: Listener<T>): () => void {
    this.listeners.add(listener);
    for (const message of this.takeBacklog() ?? []) listener(message);
    return () => this.listeners.delete(listener);
  }

  /** Stops hearing the channel; iterations end after what they hold. */
  close(): void {
    if (this.done) return;
    bridgeFor("a message stream").unregisterCallback(this.callback);
    this.finish(this.next);
  }

  [Symbol.asyncIterator](): AsyncIterator<T> {
    const reader: Reader<T> = { queue: this.takeBacklog() ?? [], wake: undefined };
    this.readers.add(reader);
    return {
      next: async (): Promise<IteratorResult<T>> => {
        while (reader.queue.length === 0 && !this.done) {
          await new Promise<void>((resolve) => (reader.wake = resolve));
        }
        if (reader.queue.length > 0) return { value: reader.queue.shift() as T, done: false };
        this.readers.delete(reader);
        return { value: undefined, done: true };
      },
      return: async (): Promise<IteratorResult<T>> => {
        this.readers.delete(reader);
        reader.queue.length = 0;
        return { value: undefined, done: true };
      },
    };
  }

  /** The transport sends a stream as its name. */
  [TO_IPC](): ChannelId {
    return this.id;
  }

  private takeBacklog(): T[] | undefined {
    const backlog = this.backlog;
    this.backlog = undefined;
    return backlog;
  }

  private receive(data: ChannelMessage<T>): void {
    if (this.done || data === null || typeof data !== "object" || typeof data.index !== "number") return;
    if ("end" in data) {
      this.endIndex = data.index;
    } else if (data.index >= this.next) {
      this.early.set(data.index, data.message);
    }
    while (this.early.has(this.next)) {
      const message = this.early.get(this.next) as T;
      this.early.delete(this.next);
      this.next += 1;
      this.deliver(message);
    }
    if (this.endIndex !== undefined && this.next >= this.endIndex) {
      bridgeFor("a message stream").unregisterCallback(this.callback);
      this.finish(this.next);
    }
  }

  private deliver(message: T): void {
    if (this.backlog) this.backlog.push(message);
    for (const reader of this.readers) {
      reader.queue.push(message);
      reader.wake?.();
    }
    for (const listener of this.listeners) {
      try {
        listener(message);
      } catch (error) {
        reportError(error);
      }
    }
  }

  private finish(count: number): void {
    this.done = true;
    this.early.clear();
    for (const reader of this.readers) reader.wake?.();
    this.settleEnd(count);
  }
}
