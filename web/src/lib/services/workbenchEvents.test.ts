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
      onAutomationJobChange: listen('job'),
      onAutomationWorkflowChange: listen('workflow'),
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
      onAutomationJob: () => seen.push('job'),
      onAutomationWorkflow: () => seen.push('workflow'),
    });
    const [state, ...later] = fake.subscriptions;
    const offs = fake.subscriptions.map(() => vi.fn());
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
      'job',
      'workflow',
    ]);
    stop();
    expect(offs[0]).toHaveBeenCalledOnce();
    later.forEach((s, i) => s.answer(offs[i + 1]));
    await settle();
    for (const off of offs) expect(off).toHaveBeenCalledOnce();
    later[1].emit({});
    expect(seen).toHaveLength(11);
  });
});
