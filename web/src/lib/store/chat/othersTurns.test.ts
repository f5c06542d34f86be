// A turn another page started, as this page sees it: its reply read in and joined, its Stop, and
// a prompt this page sends to the busy tab, which waits in the queue instead of failing.

import { describe, expect, it } from 'vitest';
import type { RecordedTurnEnd, RunningTurn } from '../../bridge/types';
import { SEND_FAILED_TEXT, streamEnd } from '../store';
import { message, names, settle, started, storedWorkbench, withStoreTestClock } from '../testSupport';

withStoreTestClock();

const workspaces = [{ id: 'w1', name: 'api', rootPath: '/src/api' }];

describe("another page's turn", () => {
  it('is read in when its events name a reply this page lacks, and stopped from here', async () => {
    const running: RunningTurn[] = [];
    let stored = storedWorkbench(workspaces, [{ id: 't1', title: 'api', workspaceId: 'w1' }]);
    const ctx = await started({
      loadTerminalState: async () => stored,
      loadTerminalSession: async () => stored.chatSessions.t1,
      listRunningTurns: async () => running,
      interruptChatTurn: async () => ({ status: 'accepted', accepted: true, pending: false, message: null }),
    });
    // The other page stored its two messages and the turn runs.
    const ask = message({ role: 'user', content: 'from the other page' });
    const reply = message({ role: 'assistant', content: '', isStreaming: true });
    stored = storedWorkbench(workspaces, [
      {
        id: 't1',
        title: 'api',
        workspaceId: 'w1',
        messages: [...stored.chatSessions.t1.messages, ask, reply],
      },
    ]);
    running.push({
      terminalTabId: 't1',
      messageId: reply.id,
      cliId: 'codex',
      text: 'so far',
      blocks: null,
      seq: 4,
    });
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, status: 'streaming' })),
    }));

    ctx.get().appendStreamChunk('t1', reply.id, ' far', null);
    await settle();
    const shown = ctx.get().chatSessions.t1.messages;
    expect(shown.map((m) => m.content)).toContain('from the other page');
    expect(shown.at(-1)).toMatchObject({ id: reply.id, rawContent: 'so far', isStreaming: true });

    expect(await ctx.get().interruptChatTurn('t1')).toBe(true);
    expect(ctx.calls.find((c) => c.cmd === 'interruptChatTurn')?.args).toEqual(['t1', reply.id]);
  });

  it('has a prompt sent to its busy tab queued, never stored as a failed reply', async () => {
    let busy = true;
    const ctx = await started({
      sendChatMessage: async () => {
        if (busy) throw new Error('A reply is still running in this tab.');
        return 'native-id';
      },
    });
    const before = ctx.get().chatSessions[ctx.tabId].messages.length;
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({
        ...t,
        draftPrompt: 'wait for it',
        selectedCli: 'claude' as const,
      })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
    await settle();
    const messages = ctx.get().chatSessions[ctx.tabId].messages;
    expect(messages).toHaveLength(before);
    expect(messages.some((m) => m.content.startsWith(SEND_FAILED_TEXT))).toBe(false);
    expect(ctx.get().queuedChatByTab[ctx.tabId]).toMatchObject({ text: 'wait for it', cliId: 'claude' });
    expect(ctx.get().terminalTabs[0]).toMatchObject({ status: 'streaming', draftPrompt: '' });
    expect(names(ctx.calls).filter((n) => n === 'deleteChatMessage')).toHaveLength(2);
    expect(names(ctx.calls)).not.toContain('finalizeChatMessage');
    expect(names(ctx.calls)).toContain('queueChatMessage');

    // When the other page's turn ends (this page never held its reply), the native side runs the
    // queued prompt: this page sends nothing of it.
    busy = false;
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, status: 'idle' })),
    }));
    const done = message({ role: 'assistant', content: 'x' });
    ctx.get().finalizeStream(
      ctx.tabId,
      done.id,
      streamEnd({
        exitCode: 0,
        durationMs: 1,
        finalContent: 'x',
        recorded: {
          message: done as RecordedTurnEnd['message'],
          note: null,
          sessionUpdatedAt: done.timestamp,
          boundaryCli: null,
          boundary: null,
        },
      }),
    );
    await settle();
    const prompts = ctx.calls
      .filter((c) => c.cmd === 'sendChatMessage')
      .map((c) => (c.args[0] as { prompt: string }).prompt);
    expect(prompts).toEqual(['wait for it']);
    expect(ctx.get().queuedChatByTab[ctx.tabId]).toMatchObject({ text: 'wait for it' });
  });
});
