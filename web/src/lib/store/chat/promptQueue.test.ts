import { describe, expect, it } from 'vitest';
import type { QueuedChatMessage } from '../../bridge/contract.gen';
import { streamEnd } from '../store';
import { settle, started, storedWorkbench, withStoreTestClock } from '../testSupport';

withStoreTestClock();

const queuedFor = (tabId: string, text: string): QueuedChatMessage => ({
  id: `q-${text}`,
  terminalTabId: tabId,
  text,
  attachments: [],
  cliId: 'claude',
  selectedAgent: null,
  queuedAt: '2026-01-01T00:00:00.000Z',
});

const sent = (calls: { cmd: string; args: unknown[] }[]) =>
  calls.filter((c) => c.cmd === 'sendChatMessage').map((c) => (c.args[0] as { prompt: string }).prompt);

describe('a prompt queued behind a turn', () => {
  it('is kept by the native side, shown from any page, and sent only by the page that takes it', async () => {
    let take = true;
    const ctx = await started({ takeQueuedChatMessage: async () => ({ taken: take }) });
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({
        ...t,
        draftPrompt: 'first',
        selectedCli: 'codex' as const,
      })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
    expect(ctx.get().queueChatMessage(ctx.tabId, 'behind it')).toBe('queued');
    await settle();
    const stored = ctx.calls.find((c) => c.cmd === 'queueChatMessage')?.args[0] as QueuedChatMessage;
    expect(stored).toMatchObject({ terminalTabId: ctx.tabId, text: 'behind it', cliId: 'codex' });

    // Another page's word that the prompt went (it was edited there) removes it here too.
    ctx.get().applyQueueChange(ctx.tabId, null);
    expect(ctx.get().queuedChatByTab).toEqual({});
    ctx.get().applyQueueChange(ctx.tabId, queuedFor(ctx.tabId, 'from the other page'));
    expect(ctx.get().queuedChatByTab[ctx.tabId]?.text).toBe('from the other page');

    // The turn ends on both pages; the other page took the prompt first.
    take = false;
    ctx
      .get()
      .finalizeStream(ctx.tabId, 'native-id', streamEnd({ exitCode: 0, durationMs: 1, finalContent: 'ok' }));
    await settle();
    expect(ctx.calls.filter((c) => c.cmd === 'takeQueuedChatMessage').map((c) => c.args)).toEqual([
      [ctx.tabId, 'q-from the other page'],
    ]);
    expect(sent(ctx.calls)).toEqual(['first']);
    expect(ctx.get().queuedChatByTab).toEqual({});
  });

  it('left by a turn that ended while no page was open is sent by the page that opens', async () => {
    const ctx = await started({
      loadTerminalState: async () =>
        storedWorkbench(
          [{ id: 'w1', name: 'api', rootPath: '/src/api' }],
          [
            { id: 't1', title: 'idle', workspaceId: 'w1' },
            { id: 't2', title: 'running', workspaceId: 'w1' },
          ],
        ),
      listRunningTurns: async () => [
        { terminalTabId: 't2', messageId: 'r', cliId: 'codex', text: '', blocks: null, seq: 1 },
      ],
      loadQueuedChatMessages: async () => [queuedFor('t1', 'waited'), queuedFor('t2', 'still waits')],
    });
    await settle();
    // Sent during the start: its turn's messages are in the idle tab, the running tab still waits.
    const asked = ctx
      .get()
      .chatSessions.t1.messages.filter((m) => m.role === 'user')
      .map((m) => m.content);
    expect(asked).toEqual(['waited']);
    expect(Object.keys(ctx.get().queuedChatByTab)).toEqual(['t2']);
  });
});
