// Coalesces "stream-chunk" payloads so the store gets at most one batch per 40 ms, and always
// receives a reply's buffered text before that reply is finalised.

import type { ChatMessageBlock, StreamChunkEvent } from '../lib/bridge/types';
import { streamEnd, type StreamEnd } from '../lib/store/chat/state';
import type { StreamJoin } from '../lib/store/chat/streamJoin';

export const STREAM_BATCH_MS = 40;

export interface StreamSink {
  appendStreamChunk(
    tabId: string,
    messageId: string,
    chunk: string,
    blocks: ChatMessageBlock[] | null,
    replacesText: boolean,
  ): void;
  finalizeStream(tabId: string, messageId: string, end: StreamEnd): void;
}

interface PendingEntry {
  terminalTabId: string;
  messageId: string;
  chunk: string;
  blocks: ChatMessageBlock[] | null;
  // The chunk replaces the reply's text instead of extending it.
  replacesText: boolean;
}

export class StreamBatcher {
  private readonly buffer = new Map<string, PendingEntry>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly sink: () => StreamSink;
  private readonly join: StreamJoin | null;
  // What came while the page's start held the streams, in order.
  private held: StreamChunkEvent[] = [];

  constructor(sink: () => StreamSink, join: StreamJoin | null = null) {
    this.sink = sink;
    this.join = join;
  }

  handle(event: StreamChunkEvent): void {
    if (this.join?.held) {
      if (this.held.length === 0) this.join.whenReleased(() => this.replayHeld());
      this.held.push(event);
      return;
    }
    if (this.join && !this.join.takes(event)) return;
    if (!event.done) {
      const key = `${event.terminalTabId}:${event.messageId}`;
      const entry = this.buffer.get(key);
      const replaces = event.replacesText === true;
      if (entry) {
        entry.chunk = replaces ? (event.chunk ?? '') : entry.chunk + (event.chunk ?? '');
        entry.replacesText ||= replaces;
        if (event.blocks) entry.blocks = event.blocks;
      } else {
        this.buffer.set(key, {
          terminalTabId: event.terminalTabId,
          messageId: event.messageId,
          chunk: event.chunk ?? '',
          blocks: event.blocks ?? null,
          replacesText: replaces,
        });
      }
      // A scheduled flush is never pushed back, so text arrives at least every 40 ms.
      this.timer ??= setTimeout(() => this.flush(), STREAM_BATCH_MS);
      return;
    }
    this.flush();
    // A final event without a duration counts as one that took none.
    this.sink().finalizeStream(
      event.terminalTabId,
      event.messageId,
      streamEnd({ ...event, durationMs: event.durationMs ?? 0 }),
    );
  }

  private replayHeld(): void {
    const events = this.held;
    this.held = [];
    for (const event of events) this.handle(event);
  }

  flush(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const entries = [...this.buffer.values()];
    this.buffer.clear();
    const sink = this.sink();
    for (const e of entries)
      sink.appendStreamChunk(e.terminalTabId, e.messageId, e.chunk, e.blocks, e.replacesText);
  }
}
