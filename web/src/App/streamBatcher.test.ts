import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StreamBatcher, type StreamSink } from './streamBatcher';
import type { ChatMessageBlock } from '../lib/bridge/contract.gen';
import type { StreamChunkEvent } from '../lib/bridge/types';
import { partly } from '../lib/partly';

function chunk(
  tab: string,
  msg: string,
  text: string,
  extra: Partial<StreamChunkEvent> = {},
): StreamChunkEvent {
  return partly<StreamChunkEvent>({ terminalTabId: tab, messageId: msg, chunk: text, done: false, ...extra });
}

describe('stream-chunk batching', () => {
  let calls: unknown[][];
  let batcher: StreamBatcher;

  beforeEach(() => {
    vi.useFakeTimers();
    calls = [];
    const sink: StreamSink = {
      appendStreamChunk: (...args) => calls.push(['append', ...args]),
      finalizeStream: (...args) => calls.push(['finalize', ...args]),
    };
    batcher = new StreamBatcher(() => sink);
  });
  afterEach(() => vi.useRealTimers());

  it('delivers two chunks 10 ms apart as one call 40 ms after the first', () => {
    batcher.handle(chunk('t1', 'a', 'Hel'));
    vi.advanceTimersByTime(10);
    batcher.handle(chunk('t1', 'a', 'lo'));
    vi.advanceTimersByTime(29);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual([['append', 't1', 'a', 'Hello', null, false]]);
  });

  it('never pushes a pending flush back: a steady stream is delivered every 40 ms', () => {
    for (let i = 0; i < 8; i += 1) {
      batcher.handle(chunk('t1', 'a', String(i)));
      vi.advanceTimersByTime(10);
    }
    expect(calls.map((c) => c[3])).toEqual(['0123', '4567']);
  });

  it('flushes messages of different tabs in first-arrival order, one call each', () => {
    batcher.handle(chunk('t2', 'b', 'x'));
    batcher.handle(chunk('t1', 'a', 'y'));
    batcher.handle(chunk('t2', 'b', 'z'));
    vi.advanceTimersByTime(40);
    expect(calls).toEqual([
      ['append', 't2', 'b', 'xz', null, false],
      ['append', 't1', 'a', 'y', null, false],
    ]);
  });

  it('keeps buffered blocks when a later chunk has none, and takes newer blocks when given', () => {
    const first: ChatMessageBlock[] = [{ kind: 'plan', text: '1' }];
    const second: ChatMessageBlock[] = [{ kind: 'plan', text: '2' }];
    batcher.handle(chunk('t1', 'a', 'x', { blocks: first }));
    batcher.handle(chunk('t1', 'a', 'y', { blocks: null }));
    vi.advanceTimersByTime(40);
    batcher.handle(chunk('t1', 'a', 'z', { blocks: first }));
    batcher.handle(chunk('t1', 'a', 'w', { blocks: second }));
    vi.advanceTimersByTime(40);
    expect(calls).toEqual([
      ['append', 't1', 'a', 'xy', first, false],
      ['append', 't1', 'a', 'zw', second, false],
    ]);
  });

  it('a restarted reply replaces the text buffered before it and is delivered as a replacement', () => {
    batcher.handle(chunk('t1', 'a', 'abandoned'));
    batcher.handle(chunk('t1', 'a', 'kept', { replacesText: true, blocks: [] }));
    batcher.handle(chunk('t1', 'a', ' more'));
    vi.advanceTimersByTime(40);
    batcher.handle(chunk('t1', 'a', 'next'));
    vi.advanceTimersByTime(40);
    expect(calls).toEqual([
      ['append', 't1', 'a', 'kept more', [], true],
      ['append', 't1', 'a', 'next', null, false],
    ]);
  });

  it('a final event flushes every buffered message first, then finalises with defaults for absent fields', () => {
    batcher.handle(chunk('t2', 'b', 'other tab'));
    batcher.handle(chunk('t1', 'a', 'own'));
    batcher.handle(
      partly<StreamChunkEvent>({
        terminalTabId: 't1',
        messageId: 'a',
        chunk: 'ignored',
        done: true,
        finalContent: 'done',
      }),
    );
    expect(calls).toEqual([
      ['append', 't2', 'b', 'other tab', null, false],
      ['append', 't1', 'a', 'own', null, false],
      [
        'finalize',
        't1',
        'a',
        {
          exitCode: null,
          durationMs: 0,
          finalContent: 'done',
          contentFormat: null,
          blocks: null,
          transportSession: null,
          transportKind: null,
          promptTokens: null,
          completionTokens: null,
          totalTokens: null,
          interruptedByUser: null,
          recorded: null,
        },
      ],
    ]);
    vi.advanceTimersByTime(100);
    expect(calls).toHaveLength(3);
  });
});
