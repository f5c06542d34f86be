// A page that opens while the native side still runs a turn: its start joins the turn's stream
// where the native side's snapshot ends, and closes only the replies whose turn is gone.

import { describe, expect, it } from 'vitest';
import type { ChatMessageBlock } from '../lib/bridge/contract.gen';
import type { RunningTurn, StreamChunkEvent } from '../lib/bridge/types';
import { partly } from '../lib/partly';
import { APPROVAL_EXPIRED } from '../lib/store/chat/messages';
import { INTERRUPTED_PARTIAL } from '../lib/store/persistence/persistence';
import { createPageStore } from '../lib/store/store';
import {
  answerLater,
  message,
  mockBridge,
  settle,
  storedWorkbench,
  withStoreTestClock,
} from '../lib/store/testSupport';
import { StreamBatcher } from './streamBatcher';

withStoreTestClock();

describe('a page opened during a turn', () => {
  const pendingApproval: ChatMessageBlock = {
    kind: 'approvalRequest',
    requestId: 'r1',
    toolName: 'Bash',
    provider: 'claude',
    title: null,
    description: null,
    summary: null,
    persistentLabel: null,
    state: 'pending',
  };
  const streamingReply = (id: string, text: string) =>
    message({
      id,
      role: 'assistant',
      content: text,
      rawContent: text,
      isStreaming: true,
      blocks: [pendingApproval],
    });
  const chunkOf = (messageId: string, chunk: string, seq: number): StreamChunkEvent =>
    partly<StreamChunkEvent>({ terminalTabId: 't1', messageId, chunk, done: false, seq });

  // t1's turn still runs, t2's died with the page: its stored reply is what the last page saved.
  const startDuringTurn = async () => {
    const stored = storedWorkbench(
      [{ id: 'w1', name: 'web', rootPath: '/src/web' }],
      [
        { id: 't1', title: 'one', workspaceId: 'w1', messages: [streamingReply('a', '第03行：数')] },
        { id: 't2', title: 'two', workspaceId: 'w1', messages: [streamingReply('b', 'half')] },
      ],
    );
    stored.terminalTabs = stored.terminalTabs.map((t) => ({ ...t, status: 'streaming' }));
    const running = answerLater<RunningTurn[]>();
    const { bridge, calls } = mockBridge({
      loadTerminalState: async () => stored,
      listRunningTurns: () => running.promise,
    });
    const handle = createPageStore({ bridge, inPageWindow: () => true });
    const batcher = new StreamBatcher(() => handle.store.getState(), handle.streamJoin);
    const loaded = handle.store.getState().loadInitialState();
    return { handle, batcher, running, loaded, calls };
  };

  it('shows the running turn with its text so far and joins only the later events, closing the dead one', async () => {
    const { handle, batcher, running, loaded } = await startDuringTurn();
    // Events of the turn come before the answer: one the snapshot holds, one after it.
    batcher.handle(chunkOf('a', '据流', 3));
    batcher.handle(chunkOf('a', ' 28', 5));
    await settle();
    expect(handle.store.getState().chatSessions.t1).toBeUndefined();
    running.answer([
      {
        terminalTabId: 't1',
        messageId: 'a',
        cliId: 'claude',
        text: '第03行：数据流',
        blocks: [pendingApproval],
        seq: 4,
      },
    ]);
    await loaded;
    await settle();
    let s = handle.store.getState();
    expect(s.terminalTabs.map((t) => [t.id, t.status])).toEqual([
      ['t1', 'streaming'],
      ['t2', 'idle'],
    ]);
    const live = s.chatSessions.t1.messages.find((m) => m.id === 'a');
    expect(live).toMatchObject({ isStreaming: true, rawContent: '第03行：数据流 28', exitCode: null });
    expect(live?.blocks).toEqual([pendingApproval]);

    const dead = s.chatSessions.t2.messages.find((m) => m.id === 'b');
    expect(dead).toMatchObject({ isStreaming: false, exitCode: 1 });
    expect(dead?.blocks).toEqual([
      { ...pendingApproval, state: APPROVAL_EXPIRED },
      { kind: 'status', level: 'warning', text: INTERRUPTED_PARTIAL },
    ]);

    // A late copy of a joined event changes nothing; the next one and the end apply.
    batcher.handle(chunkOf('a', '据流', 4));
    batcher.handle(chunkOf('a', '。', 6));
    batcher.handle(
      partly<StreamChunkEvent>({
        terminalTabId: 't1',
        messageId: 'a',
        chunk: '',
        done: true,
        exitCode: 0,
        seq: 7,
      }),
    );
    s = handle.store.getState();
    expect(s.chatSessions.t1.messages.find((m) => m.id === 'a')).toMatchObject({
      isStreaming: false,
      rawContent: '第03行：数据流 28。',
      exitCode: 0,
    });
    expect(s.terminalTabs[0].status).toBe('idle');
  });

  it('closes every stored stream as before when the native side cannot say what runs', async () => {
    const { handle, running, loaded } = await startDuringTurn();
    running.answer(Promise.reject(new Error('socket closed')) as never);
    await loaded.catch(() => {});
    await settle();
    const s = handle.store.getState();
    expect(s.terminalTabs.map((t) => t.status)).toEqual(['idle', 'idle']);
    expect(s.chatSessions.t1.messages[0]).toMatchObject({ isStreaming: false, rawContent: '第03行：数' });
    expect(handle.streamJoin.held).toBe(false);
  });
});
