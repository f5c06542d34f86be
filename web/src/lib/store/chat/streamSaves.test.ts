import { describe, expect, it } from 'vitest';
import type { MessageStreamAppendRequest, MessageStreamUpdateRequest } from '../../bridge/contract.gen';
import type { ChatMessageBlock } from '../../bridge/types';
import { createStreamSaves, sharedStart, type StreamProgress } from './streamSaves';

/** A store that takes whole updates and splices appends as the native one does, by UTF-16 units. */
function fakeStore(failing: Set<number> = new Set()) {
  const row = { raw: '', content: '', blocks: null as unknown };
  const sent: string[] = [];
  const answer = () => {
    if (failing.has(sent.length - 1)) throw new Error('database is locked');
  };
  const splice = (stored: string, from: number, append: string) => {
    if (from > stored.length)
      throw new Error(`The stored text holds fewer than ${from} units of text; send the whole text.`);
    return stored.slice(0, from) + append;
  };
  return {
    row,
    sent,
    bridge: {
      async updateChatMessageStream(r: MessageStreamUpdateRequest) {
        sent.push(`whole:${r.rawContent}`);
        answer();
        Object.assign(row, { raw: r.rawContent, content: r.content, blocks: r.blocks ?? null });
      },
      async appendChatMessageStream(r: MessageStreamAppendRequest) {
        sent.push(`append:${r.rawFrom}:${r.rawAppend}`);
        answer();
        row.raw = splice(row.raw, r.rawFrom, r.rawAppend);
        row.content = splice(row.content, r.contentFrom, r.contentAppend);
        if (!r.keepBlocks) row.blocks = r.blocks ?? null;
      },
    },
  };
}

const progress = (raw: string, blocks: ChatMessageBlock[] | null = null): StreamProgress => ({
  terminalTabId: 't',
  messageId: 'm',
  rawContent: raw,
  content: raw.trimEnd(),
  contentFormat: 'plain',
  blocks,
  updatedAt: 'u',
});

describe('stream saves', () => {
  it.each([
    ['abc', 'abcdef', 3],
    ['abc', 'abc', 3],
    ['abcdef', 'abX', 2],
    ['', 'x', 0],
    ['x', '', 0],
    // The halves of a pair stay together.
    ['a\u{1F600}', 'a\u{1F601}', 1],
  ])('%j and %j share %i units', (before, next, shared) => {
    expect(sharedStart(before, next)).toBe(shared);
  });

  it('sends the first progress whole, then what changed; the store ends with the last text', async () => {
    const store = fakeStore();
    const saves = createStreamSaves(store.bridge);
    const blocks: ChatMessageBlock[] = [{ kind: 'status', level: 'warning', text: 'w' }];
    const texts: [string, ChatMessageBlock[] | null][] = [
      ['Hello', null],
      ['Hello, w', null],
      ['Hello, world \u{1F600}', blocks],
      ['Hello, world \u{1F600}\n', blocks],
      ['Started over', blocks],
    ];
    for (const [raw, b] of texts) await saves.save(progress(raw, b))();
    expect(store.sent).toEqual([
      'whole:Hello',
      'append:5:, w',
      'append:8:orld \u{1F600}',
      'append:15:\n',
      'append:0:Started over',
    ]);
    expect(store.row).toEqual({ raw: 'Started over', content: 'Started over', blocks });
  });

  it('drops a save a newer one of the same reply overtook, and sends whole again after a failure', async () => {
    const store = fakeStore(new Set([1]));
    const saves = createStreamSaves(store.bridge);
    const queued = ['a', 'ab', 'abc'].map((raw) => saves.save(progress(raw)));
    for (const task of queued) await task();
    expect(store.sent).toEqual(['whole:abc']);
    // The second call fails: what the store holds is unknown, so the next one is whole.
    await expect(saves.save(progress('abcd'))()).rejects.toThrow('database is locked');
    await saves.save(progress('abcde'))();
    expect(store.sent.slice(1)).toEqual(['append:3:d', 'whole:abcde']);
    // A settled reply starts whole again.
    await saves.forget('t', 'm')();
    await saves.save(progress('abcdef'))();
    expect(store.sent.at(-1)).toBe('whole:abcdef');
    expect(store.row.raw).toBe('abcdef');

    // Another page stored less of the reply meanwhile: the save goes whole at once.
    store.row.raw = 'ab';
    store.row.content = 'ab';
    await saves.save(progress('abcdefg'))();
    expect(store.sent.slice(-2)).toEqual(['append:6:g', 'whole:abcdefg']);
    expect(store.row.raw).toBe('abcdefg');
  });
});
