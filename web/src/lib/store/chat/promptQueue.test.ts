import { describe, expect, it } from 'vitest';
import type { QueuedChatMessage } from '../../bridge/contract.gen';
import { streamEnd } from '../store';
import { settle, started, storedWorkbench, withStoreTestClock } from '../testSupport';
import { QUEUED_NOT_SENT_TITLE } from './turnTexts';

withStoreTestClock();

const queuedFor = (tabId: string, text: string): QueuedChatMessage => ({
  id: `q-${text}`,
  terminalTabId: tabId,
  text,
  attachments: [],
  cliId: 'claude',
  selectedAgent: null,
  queuedAt: '2026-01-01T00:00:00.000Z',
  prompt: text,
  content: text,
  recentTurns: [],
});

const sent = (calls: { cmd: string; args: unknown[] }[]) =>
  calls.filter((c) => c.cmd === 'sendChatMessage').map((c) => (c.args[0] as { prompt: string }).prompt);

describe('a prompt queued behind a turn', () => {
  it('is kept by the native side with what the page would send, shown from any page, and sent by no page', async () => {
    const ctx = await started();
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({
        ...t,
        draftPrompt: 'first',
        selectedCli: 'codex' as const,
        selectedAgent: { id: 'a1', name: 'Reviewer', icon: null, prompt: 'Review it.' },
      })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({
        ...t,
        selectedAgent: { id: 'a1', name: 'Reviewer', icon: null, prompt: 'Review it.' },
      })),
    }));
    expect(ctx.get().queueChatMessage(ctx.tabId, 'behind it')).toBe('queued');
    await settle();
    const stored = ctx.calls.find((c) => c.cmd === 'queueChatMessage')?.args[0] as QueuedChatMessage;
    expect(stored).toMatchObject({
      terminalTabId: ctx.tabId,
      text: 'behind it',
      cliId: 'codex',
      content: 'behind it',
    });
    expect(stored.prompt).toContain('Agent Name: Reviewer');

    // Another page's word that the prompt went (it was edited there) removes it here too.
    ctx.get().applyQueueChange(ctx.tabId, null);
    expect(ctx.get().queuedChatByTab).toEqual({});
    ctx.get().applyQueueChange(ctx.tabId, queuedFor(ctx.tabId, 'from the other page'));
    expect(ctx.get().queuedChatByTab[ctx.tabId]?.text).toBe('from the other page');

    // The turn ends: the native side runs the queue, the page sends nothing and shows it until told.
    ctx
      .get()
      .finalizeStream(ctx.tabId, 'native-id', streamEnd({ exitCode: 0, durationMs: 1, finalContent: 'ok' }));
    await settle();
    expect(sent(ctx.calls)).toEqual([expect.stringContaining('first')]);
    expect(ctx.get().queuedChatByTab[ctx.tabId]?.text).toBe('from the other page');

    // A queued prompt the native side could not run stays shown, with its reason.
    ctx
      .get()
      .applyQueueChange(ctx.tabId, queuedFor(ctx.tabId, 'from the other page'), '它所在的项目已删除。');
    const notice = ctx.get().floatingNotifications.find((n) => n.title === QUEUED_NOT_SENT_TITLE);
    expect(notice?.message).toBe('它所在的项目已删除。');
  });

  it('left queued while no page was open stays queued when a page opens', async () => {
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
    expect(sent(ctx.calls)).toEqual([]);
    expect(Object.keys(ctx.get().queuedChatByTab).sort()).toEqual(['t1', 't2']);
  });
});
