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
      onSecretsStatus: listen('secrets'),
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
      onSecrets: () => seen.push('secrets'),
    });
    const [state, terminal, stream, workTree, secrets] = fake.subscriptions;
    const offs = [vi.fn(), vi.fn(), vi.fn(), vi.fn(), vi.fn()];
    state.answer(offs[0]);
    await settle();
    for (const s of fake.subscriptions) s.emit({ agentId: 'a', line: 'l' });
    expect(seen).toEqual(['state', 'terminal', 'stream', 'work tree', 'secrets']);
    stop();
    expect(offs[0]).toHaveBeenCalledOnce();
    terminal.answer(offs[1]);
    stream.answer(offs[2]);
    workTree.answer(offs[3]);
    secrets.answer(offs[4]);
    await settle();
    expect(offs[1]).toHaveBeenCalledOnce();
    expect(offs[2]).toHaveBeenCalledOnce();
    expect(offs[3]).toHaveBeenCalledOnce();
    expect(offs[4]).toHaveBeenCalledOnce();
    stream.emit({});
    expect(seen).toHaveLength(5);
  });
});
