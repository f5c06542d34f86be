import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PersistedTerminalStateInput } from '../../bridge/contract.gen';
import {
  CHAT_RECORD_WAIT_MS,
  INTERRUPTED_NO_TEXT,
  INTERRUPTED_PARTIAL,
  PersistenceChannels,
  finalizeStaleMessage,
  idleLimitMs,
  issueText,
  recoverStaleStreams,
  type Snapshot,
} from './persistence';
import type { ChatMessage, ChatSessionRecord, TerminalTabRecord } from '../records';
import { CONNECTION_LOST } from '../../bridge/shellScript';

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const snap = (active: string): Snapshot => ({
  workspaces: [],
  terminalTabs: [],
  activeTerminalTabId: active,
  chatSessions: {},
});

describe('terminal-state writer and chat-record queue', () => {
  let saves: { state: PersistedTerminalStateInput; done: ReturnType<typeof deferred> }[];
  let issues: (string | null)[];
  let channels: PersistenceChannels;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    saves = [];
    issues = [];
    channels = new PersistenceChannels({
      saveTerminalState: (state) => {
        const done = deferred();
        saves.push({ state, done });
        return done.promise;
      },
      publishIssue: (text) => issues.push(text),
      inPageWindow: () => true,
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('gathers a burst into one save after 40 ms and saves ten snapshots handed over mid-save as one, the last', async () => {
    channels.queueTerminalStateSave(snap('a'));
    channels.queueTerminalStateSave(snap('b'));
    await vi.advanceTimersByTimeAsync(39);
    expect(saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves.map((s) => s.state.activeTerminalTabId)).toEqual(['b']);
    for (let i = 0; i < 10; i += 1) channels.queueTerminalStateSave(snap(`s${i}`));
    await vi.advanceTimersByTimeAsync(100);
    expect(saves).toHaveLength(1);
    saves[0].done.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(saves.map((s) => s.state.activeTerminalTabId)).toEqual(['b', 's9']);
    saves[1].done.resolve();
    await vi.advanceTimersByTimeAsync(200);
    expect(saves).toHaveLength(2);
  });

  it('hands the bridge the whole state, conversations included (the desktop bridge drops them)', async () => {
    const session = { id: 's' } as ChatSessionRecord;
    channels.queueTerminalStateSave({ ...snap('a'), chatSessions: { t: session } });
    await vi.advanceTimersByTimeAsync(40);
    expect(saves[0].state.chatSessions).toEqual({ t: session });
  });

  it('sends chat-record tasks one at a time in order and goes on after a failure', async () => {
    const started: string[] = [];
    const gates = new Map<string, ReturnType<typeof deferred>>();
    const task = (name: string) => () => {
      started.push(name);
      const gate = deferred();
      gates.set(name, gate);
      return gate.promise;
    };
    channels.enqueueChatRecordWrite(task('append'));
    channels.enqueueChatRecordWrite(task('stream'));
    channels.enqueueChatRecordWrite(task('finalize'));
    await vi.advanceTimersByTimeAsync(40);
    expect(started).toEqual(['append']);
    gates.get('append')?.reject('disk full');
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(['append', 'stream']);
    expect(issues).toEqual(['Chat persistence failed: disk full']);
    gates.get('stream')?.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(issues).toEqual(['Chat persistence failed: disk full', null]);
    expect(started).toEqual(['append', 'stream', 'finalize']);
    gates.get('finalize')?.resolve();
    await vi.advanceTimersByTimeAsync(0);
    // A task that arrives after the queue went idle starts a new run.
    channels.enqueueChatRecordWrite(task('late'));
    await vi.advanceTimersByTimeAsync(40);
    expect(started.at(-1)).toBe('late');
  });

  it('keeps what a lost connection refused for the next write, with no issue and nothing logged', async () => {
    const lost = new Error('与 Quarrow 的连接已断开');
    channels.queueTerminalStateSave(snap('a'));
    await vi.advanceTimersByTimeAsync(40);
    saves[0].done.reject(lost);
    await vi.advanceTimersByTimeAsync(500);
    // Held, not retried on its own while the page has no Quarrow.
    expect(saves).toHaveLength(1);
    const written: string[] = [];
    let refuse = true;
    const record = (name: string) => async () => {
      if (refuse) throw lost;
      written.push(name);
    };
    channels.enqueueChatRecordWrite(record('first'));
    channels.enqueueChatRecordWrite(record('second'));
    await vi.advanceTimersByTimeAsync(500);
    expect(written).toEqual([]);
    refuse = false;
    channels.enqueueChatRecordWrite(record('third'));
    await vi.advanceTimersByTimeAsync(40);
    expect(written).toEqual(['first', 'second', 'third']);
    channels.queueTerminalStateSave(snap('b'));
    await vi.advanceTimersByTimeAsync(40);
    expect(saves.map((s) => s.state.activeTerminalTabId)).toEqual(['a', 'b']);
    expect(issues).toEqual([]);
    expect(console.error).not.toHaveBeenCalled();
  });

  it('goes on when a chat-record call is never answered', async () => {
    const started: string[] = [];
    channels.enqueueChatRecordWrite(() => {
      started.push('lost');
      return new Promise(() => {});
    });
    channels.enqueueChatRecordWrite(async () => {
      started.push('next');
    });
    await vi.advanceTimersByTimeAsync(40 + CHAT_RECORD_WAIT_MS - 1);
    expect(started).toEqual(['lost']);
    await vi.advanceTimersByTimeAsync(1);
    expect(started).toEqual(['lost', 'next']);
    expect(issues).toEqual(['Chat persistence failed: 30 秒内没有应答', null]);
  });

  it('joins both issues in the order they arose and clears each on its channel’s next success', async () => {
    channels.reportPersistenceIssue('chatMessages', new Error('locked'));
    channels.queueTerminalStateSave(snap('a'));
    await vi.advanceTimersByTimeAsync(40);
    saves[0].done.reject('no space');
    await vi.advanceTimersByTimeAsync(0);
    expect(issues.at(-1)).toBe('Chat persistence failed: locked | Terminal state failed: no space');
    channels.queueTerminalStateSave(snap('b'));
    await vi.advanceTimersByTimeAsync(40);
    saves[1].done.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(issues.at(-1)).toBe('Chat persistence failed: locked');
    expect(console.error).toHaveBeenCalledWith('[quarrow] Terminal state failed: no space', 'no space');
  });

  it('keeps a reply the native store refused named until that reply is kept, whatever else succeeds', async () => {
    channels.reportReplyRecord('m1', 'database or disk is full');
    channels.reportReplyRecord('m2', 'database or disk is full');
    channels.enqueueChatRecordWrite(async () => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(issues.at(-1)).toBe(
      'Chat persistence failed: database or disk is full | Chat persistence failed: database or disk is full',
    );
    channels.reportReplyRecord('m1', null);
    expect(issues.at(-1)).toBe('Chat persistence failed: database or disk is full');
    channels.reportReplyRecord('m2', null);
    expect(issues.at(-1)).toBeNull();
  });

  it('names no issue for a read or write that met a lost connection', async () => {
    channels.reportPersistenceIssue('chatMessages', new Error('locked'));
    channels.reportPersistenceIssue('terminalState', new Error(`${CONNECTION_LOST} ${CONNECTION_LOST}`));
    channels.reportPersistenceIssue('chatMessages', CONNECTION_LOST);
    expect(issues).toEqual(['Chat persistence failed: locked']);
    expect(console.error).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['terminalState', new Error('boom'), 'Terminal state failed: boom'],
    ['chatMessages', 'text', 'Chat persistence failed: text'],
    ['chatMessages', { code: 1 }, 'Chat persistence failed: Unknown persistence error'],
  ] as const)('issue text for %s of %j', (key, error, text) => {
    expect(issueText(key, error)).toBe(text);
  });

  it('takes one snapshot 180 ms after the last of five keystrokes 100 ms apart', async () => {
    let reads = 0;
    for (let i = 0; i < 5; i += 1) {
      channels.queueTerminalStateSaveDebounced(() => {
        reads += 1;
        return snap(`k${i}`);
      });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(reads).toBe(0);
    await vi.advanceTimersByTimeAsync(80);
    expect(reads).toBe(1);
    await vi.advanceTimersByTimeAsync(40);
    expect(saves.map((s) => s.state.activeTerminalTabId)).toEqual(['k4']);
  });

  it('starts at once outside a page window', async () => {
    const direct = new PersistenceChannels({
      saveTerminalState: async () => {},
      publishIssue: () => {},
      inPageWindow: () => false,
    });
    const task = vi.fn(async () => {});
    direct.enqueueChatRecordWrite(task);
    await Promise.resolve();
    expect(task).toHaveBeenCalledTimes(1);
  });
});

function message(partial: Partial<ChatMessage>): ChatMessage {
  return {
    id: 'm',
    role: 'assistant',
    cliId: 'codex',
    timestamp: '2026-01-01T00:00:00.000Z',
    content: '',
    isStreaming: true,
    ...partial,
  };
}

function tab(id: string, status: 'idle' | 'streaming'): TerminalTabRecord {
  return { id, status } as TerminalTabRecord;
}

function sessionWith(tabId: string, updatedAt: string, messages: ChatMessage[]): ChatSessionRecord {
  return { id: `s-${tabId}`, terminalTabId: tabId, updatedAt, messages } as ChatSessionRecord;
}

describe('stale-stream recovery', () => {
  it.each([
    [undefined, 310000],
    [20000, 60000],
    [600000, 610000],
  ])('idle limit with processTimeoutMs %s is %i ms', (timeout, limit) => {
    expect(idleLimitMs(timeout)).toBe(limit);
  });

  it('leaves a reply silent for 309 s alone and finalises it at 310 s', () => {
    const now = Date.parse('2026-01-01T01:00:00.000Z');
    const at = (secondsAgo: number) => new Date(now - secondsAgo * 1000).toISOString();
    const tabs = [tab('t', 'streaming')];
    const young = recoverStaleStreams(
      tabs,
      { t: sessionWith('t', at(309), [message({})]) },
      310000,
      false,
      now,
    );
    expect(young.recovered).toBe(false);
    const old = recoverStaleStreams(
      tabs,
      { t: sessionWith('t', at(310), [message({})]) },
      310000,
      false,
      now,
    );
    expect(old.recovered).toBe(true);
    expect(old.tabs[0].status).toBe('idle');
    expect(old.sessions.t.messages[0].isStreaming).toBe(false);
    expect(old.sessions.t.updatedAt).toBe(new Date(now).toISOString());
  });

  it('forces recovery whatever the age, also of an unreadable time, and idles a streaming tab without session', () => {
    const now = Date.now();
    const forced = recoverStaleStreams(
      [tab('t', 'idle'), tab('lost', 'streaming'), tab('calm', 'idle')],
      {
        t: sessionWith('t', new Date(now).toISOString(), [message({ rawContent: 'part' })]),
        calm: sessionWith('calm', 'not a time', [message({ isStreaming: false })]),
      },
      310000,
      true,
      now,
    );
    expect(forced.tabs.map((t) => t.status)).toEqual(['idle', 'idle', 'idle']);
    expect(forced.sessions.t.messages[0].isStreaming).toBe(false);
    expect(forced.sessions.calm.updatedAt).toBe('not a time');
    const unreadable = recoverStaleStreams(
      [tab('t', 'streaming')],
      { t: sessionWith('t', '?', []) },
      310000,
      false,
      now,
    );
    expect(unreadable.recovered).toBe(true);
  });

  it('keeps partial text with one warning block and exit code 1, idempotently', () => {
    const once = finalizeStaleMessage(message({ rawContent: '  half a reply\r\n', content: 'half a reply' }));
    expect(once).toMatchObject({
      rawContent: '  half a reply\r\n',
      content: '  half a reply',
      contentFormat: 'plain',
      isStreaming: false,
      exitCode: 1,
      blocks: [{ kind: 'status', level: 'warning', text: INTERRUPTED_PARTIAL }],
    });
    expect(finalizeStaleMessage(once).blocks).toHaveLength(1);
    expect(finalizeStaleMessage(message({ rawContent: 'x', exitCode: 7 })).exitCode).toBe(7);
  });

  it('turns an empty reply into the log-format interruption notice', () => {
    expect(finalizeStaleMessage(message({ rawContent: '   ' }))).toMatchObject({
      rawContent: INTERRUPTED_NO_TEXT,
      content: INTERRUPTED_NO_TEXT,
      contentFormat: 'log',
      blocks: [{ kind: 'status', level: 'warning', text: INTERRUPTED_NO_TEXT }],
    });
  });
});
