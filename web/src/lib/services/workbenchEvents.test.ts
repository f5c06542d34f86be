import { describe, expect, it, vi } from 'vitest';

type Listener = (payload: unknown) => void;
const fake = vi.hoisted(() => {
  const subscriptions: { event: string; emit: Listener; answer(off: () => void): void }[] = [];
  const listen = (event: string) => (emit: Listener) =>
    new Promise<() => void>((answer) => subscriptions.push({ event, emit, answer }));
  return {
    subscriptions,
    bridge: {
      onState: listen('state'),
      onTerminal: listen('terminal'),
      onStream: listen('stream'),
      onWorkTreeChanged: listen('work tree'),
      onPageState: listen('page state'),
      onQueueChange: listen('queue'),
      onReplyRecord: listen('reply record'),
      onSecretsStatus: listen('secrets'),
      onSettingsChange: listen('settings'),
    },
  };
});
vi.mock('../bridge', () => ({ bridge: fake.bridge }));

import { listenToWorkbench } from './workbenchEvents';

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('workbench events', () => {
  it('hands each event to its handler until stopped, and removes listeners that answer later', async () => {
    const seen: string[] = [];
    const stop = listenToWorkbench({
      onState: () => seen.push('state'),
      onTerminal: () => seen.push('terminal'),
      onStream: () => seen.push('stream'),
      onWorkTree: () => seen.push('work tree'),
      onPageState: () => seen.push('page state'),
      onQueue: () => seen.push('queue'),
      onReplyRecord: () => seen.push('reply record'),
      onSecrets: () => seen.push('secrets'),
      onSettings: () => seen.push('settings'),
    });
    const [state, terminal, stream, workTree, pageState, queue, replyRecord, secrets, settings] =
      fake.subscriptions;
    const offs = [vi.fn(), vi.fn(), vi.fn(), vi.fn(), vi.fn(), vi.fn(), vi.fn(), vi.fn(), vi.fn()];
    state.answer(offs[0]);
    await settle();
    for (const s of fake.subscriptions) s.emit({ agentId: 'a', line: 'l' });
    expect(seen).toEqual([
      'state',
      'terminal',
      'stream',
      'work tree',
      'page state',
      'queue',
      'reply record',
      'secrets',
      'settings',
    ]);
    stop();
    expect(offs[0]).toHaveBeenCalledOnce();
    terminal.answer(offs[1]);
    stream.answer(offs[2]);
    workTree.answer(offs[3]);
    pageState.answer(offs[4]);
    queue.answer(offs[5]);
    replyRecord.answer(offs[6]);
    secrets.answer(offs[7]);
    settings.answer(offs[8]);
    await settle();
    expect(offs[1]).toHaveBeenCalledOnce();
    expect(offs[2]).toHaveBeenCalledOnce();
    expect(offs[3]).toHaveBeenCalledOnce();
    expect(offs[4]).toHaveBeenCalledOnce();
    expect(offs[5]).toHaveBeenCalledOnce();
    expect(offs[6]).toHaveBeenCalledOnce();
    expect(offs[7]).toHaveBeenCalledOnce();
    expect(offs[8]).toHaveBeenCalledOnce();
    stream.emit({});
    expect(seen).toHaveLength(9);
  });
});
