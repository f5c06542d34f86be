import { describe, expect, it } from 'vitest';
import type { PersistedConversationSession } from '../../bridge/contract.gen';
import type { PersistedTerminalState } from '../../bridge/types';
import { partly } from '../../partly';
import { INTERRUPTED_NO_TEXT, INTERRUPTED_PARTIAL } from '../persistence/persistence';
import { sessionStartedText } from '../records';
import { createPageStore } from '../store';
import {
  chatRecordCommands,
  mockBridge,
  type BridgeAnswers,
  names,
  settle,
  started,
  storedTab,
  storedWorkbench,
  turns,
  withStoreTestClock,
} from '../testSupport';

withStoreTestClock();

describe('loadInitialState', () => {
  it('seeds one workspace, tab and session on first run and stores the seed once', async () => {
    const { bridge, calls } = mockBridge();
    const { store } = createPageStore({ bridge, inPageWindow: () => true });
    await store.getState().loadInitialState();
    await settle();
    const s = store.getState();
    expect(s.workspaces).toHaveLength(1);
    expect(s.workspaces[0]).toMatchObject({
      name: 'api',
      rootPath: '/src/api',
      branch: 'main',
      dirtyFiles: 2,
    });
    expect(s.terminalTabs[0]).toMatchObject({
      title: 'api',
      selectedCli: 'claude',
      workspaceId: s.workspaces[0].id,
    });
    expect(s.activeTerminalTabId).toBe(s.terminalTabs[0].id);
    const session = s.chatSessions[s.terminalTabs[0].id];
    expect(session.messages.map((m) => [m.role, m.content])).toEqual([['system', sessionStartedText('api')]]);
    expect(s.appState?.workspace.activeAgent).toBe('claude');
    expect(names(calls)).toEqual([
      'loadAppState',
      'loadPageStateRevision',
      'loadTerminalState',
      'listRunningTurns',
      'loadQueuedChatMessages',
      'getSecretsStatus',
      'loadSettingsRevision',
      'getSettings',
      'takeStartupNotices',
      'watchWorkTree',
      'getGitPanel',
      'saveTerminalState',
      'appendChatMessages',
    ]);
    const appended = calls.find((c) => c.cmd === 'appendChatMessages')?.args[0] as {
      seeds: { messages: unknown[] }[];
    };
    expect(appended.seeds).toHaveLength(1);
    expect(appended.seeds[0].messages).toHaveLength(1);
    // The native store reads attachments as a list: absent is fine, null is refused.
    expect(appended.seeds[0].messages[0]).not.toHaveProperty('attachments', null);
  });

  it('normalises a stored state: drops orphan tabs, idles streaming ones, finalises their replies, keeps the active id', async () => {
    const stored = partly<PersistedTerminalState>({
      workspaces: [{ id: 'w1', name: 'web', rootPath: '/src/web' }],
      terminalTabs: [
        storedTab({ id: 't1', status: 'streaming', toolApprovalMode: 'auto' }),
        storedTab({ id: 'orphan', workspaceId: 'gone' }),
      ],
      activeTerminalTabId: 'orphan',
      chatSessions: {
        t1: {
          id: 's1',
          terminalTabId: 't1',
          workspaceId: 'w1',
          projectRoot: '/old',
          projectName: 'old',
          createdAt: '2026-01-01T00:00:00.000Z',
          updatedAt: new Date().toISOString(),
          messages: [
            { id: 'u', role: 'user', cliId: 'codex', timestamp: 'x', content: 'hi', isStreaming: false },
            {
              id: 'a',
              role: 'assistant',
              cliId: 'codex',
              timestamp: 'x',
              content: '',
              rawContent: '',
              isStreaming: true,
            },
          ],
        },
        orphan: { id: 's2' } as never,
      },
    });
    const { bridge, calls } = mockBridge({ loadTerminalState: async () => stored });
    const { store } = createPageStore({ bridge, inPageWindow: () => true });
    await store.getState().loadInitialState();
    await settle();
    const s = store.getState();
    expect(s.terminalTabs.map((t) => [t.id, t.status])).toEqual([['t1', 'idle']]);
    expect(s.activeTerminalTabId).toBe('orphan');
    expect(Object.keys(s.chatSessions)).toEqual(['t1']);
    expect(s.chatSessions.t1).toMatchObject({ projectRoot: '/src/web', projectName: 'web' });
    expect(s.chatSessions.t1.messages[1]).toMatchObject({
      isStreaming: false,
      rawContent: INTERRUPTED_NO_TEXT,
      exitCode: 1,
    });
    expect(s.appState?.workspace.projectName).toBe('web');
    expect(names(calls)).not.toContain('appendChatMessages');
    expect(calls.find((c) => c.cmd === 'setTabToolApprovalMode')?.args).toEqual(['t1', 'auto']);
  });

  it('keeps stored workspaces without tabs and gives the first one a tab with the default CLI', async () => {
    const { bridge } = mockBridge({
      loadTerminalState: async () =>
        partly<PersistedTerminalState>({
          workspaces: [{ id: 'w1', name: 'web', rootPath: '/src/web', activeAgent: 'gemini' }],
          terminalTabs: [],
          activeTerminalTabId: null,
        }),
    });
    const { store } = createPageStore({ bridge, inPageWindow: () => true });
    await store.getState().loadInitialState();
    const s = store.getState();
    expect(s.workspaces.map((w) => w.id)).toEqual(['w1']);
    expect(s.terminalTabs[0]).toMatchObject({ workspaceId: 'w1', selectedCli: 'codex', title: 'web' });
    expect(s.activeTerminalTabId).toBe(s.terminalTabs[0].id);
  });

  it('on a failed terminal-state load publishes the issue and saves nothing over the stored state', async () => {
    const { bridge, calls } = mockBridge({
      loadTerminalState: async () => {
        throw 'database is locked';
      },
    });
    const { store } = createPageStore({ bridge, inPageWindow: () => true });
    await store.getState().loadInitialState();
    await settle();
    expect(store.getState().persistenceIssue).toBe('Terminal state failed: database is locked');
    expect(store.getState().terminalTabs).toHaveLength(1);
    expect(names(calls)).not.toContain('saveTerminalState');
  });

  it('stops at a failed application-state load and leaves the store empty', async () => {
    const { bridge, calls } = mockBridge({
      loadAppState: async () => {
        throw 'no data dir';
      },
    });
    const { store } = createPageStore({ bridge, inPageWindow: () => true });
    await expect(store.getState().loadInitialState()).rejects.toBe('no data dir');
    expect(store.getState().workspaces).toEqual([]);
    expect(names(calls)).toEqual(['loadAppState']);
  });
});

describe('sessions read back', () => {
  it('hydration keeps an in-page session with more messages and a later update', async () => {
    const { get, tabId, handle } = await started({
      loadTerminalSession: async () =>
        partly<PersistedConversationSession>({
          id: 's',
          terminalTabId: 'x',
          workspaceId: 'w',
          projectRoot: '/',
          projectName: 'p',
          createdAt: '2020-01-01T00:00:00.000Z',
          updatedAt: '2020-01-01T00:00:00.000Z',
          messages: [],
        }),
    });
    const before = get().chatSessions[tabId];
    await handle.store.getState().hydrateTerminalSession(tabId);
    expect(get().chatSessions[tabId]).toBe(before);
  });
});

describe("the other tabs' messages, read when shown", () => {
  const WS = [{ id: 'w1', name: 'api', rootPath: '/src/api' }];
  // The native answer: given a count, the stored active tab's newest messages and no others.
  function nativeStore(state: PersistedTerminalState) {
    return {
      loadTerminalState: async (newest?: number | null) => ({
        ...state,
        chatSessions: Object.fromEntries(
          Object.entries(state.chatSessions ?? {}).map(([id, session]) => [
            id,
            newest === undefined
              ? session
              : {
                  ...session,
                  messages: id === state.activeTerminalTabId ? session.messages.slice(-(newest ?? 0)) : [],
                },
          ]),
        ),
      }),
      loadTerminalSession: async (tabId: string) => state.chatSessions?.[tabId] ?? null,
    } satisfies BridgeAnswers;
  }
  const twoTabs = (bMessages = turns(2)) =>
    storedWorkbench(WS, [
      { id: 'A', title: 'api', workspaceId: 'w1', messages: turns(3) },
      { id: 'B', title: 'api · 2', workspaceId: 'w1', messages: bMessages },
    ]);
  const contents = (
    ctx: { get: () => { chatSessions: Record<string, { messages: { content: string }[] }> } },
    tab: string,
  ) => ctx.get().chatSessions[tab].messages.map((m) => m.content);

  it('starts with the active tab whole and reads each other tab once when it is opened', async () => {
    const ctx = await started(nativeStore(twoTabs()));
    expect(contents(ctx, 'A')).toHaveLength(6);
    expect(ctx.get().chatSessions.B).toMatchObject({ id: 's-B', messages: [], messagesPending: true });
    // The page's first read of the active tab was start-up's own.
    await ctx.get().hydrateTerminalSession('A');
    expect(names(ctx.calls)).not.toContain('loadTerminalSession');

    // The tab switch and the terminal page ask together: one read.
    await Promise.all([ctx.get().setActiveTerminalTab('B'), ctx.get().hydrateTerminalSession('B')]);
    expect(ctx.calls.filter((c) => c.cmd === 'loadTerminalSession').map((c) => c.args)).toEqual([['B']]);
    expect(contents(ctx, 'B')).toEqual(['ask 0 qqqq', 'reply 0 rr', 'ask 1 qqqq', 'reply 1 rr']);
    expect(ctx.get().chatSessions.B.messagesPending).toBeUndefined();
  });

  it('shows the newest of a long active tab first and holds all of it after one more read', async () => {
    const state = storedWorkbench(WS, [{ id: 'A', title: 'api', workspaceId: 'w1', messages: turns(40) }]);
    const ctx = await started(nativeStore(state));
    expect(contents(ctx, 'A')).toHaveLength(60);
    expect(contents(ctx, 'A')[0]).toBe('ask 10 qqq');
    expect(ctx.get().chatSessions.A.messagesPending).toBe(true);
    await ctx.get().hydrateTerminalSession('A');
    expect(contents(ctx, 'A')).toHaveLength(80);
    expect(contents(ctx, 'A')[0]).toBe('ask 0 qqqq');
    expect(ctx.get().chatSessions.A.messagesPending).toBeUndefined();
  });

  it('puts the stored messages before what the page added meanwhile and finalises stored streams', async () => {
    const stored = [...turns(1), { ...turns(1)[1], id: 'live', content: 'half', isStreaming: true }];
    const ctx = await started(nativeStore(twoTabs(stored)));
    ctx.get().resetCliTransportSession('codex', 'B');
    await ctx.get().hydrateTerminalSession('B');
    const messages = ctx.get().chatSessions.B.messages;
    expect(messages.map((m) => m.content)).toEqual([
      'ask 0 qqqq',
      'reply 0 rr',
      'half',
      'Codex session restarted for this tab.',
    ]);
    expect(messages[2]).toMatchObject({ isStreaming: false, exitCode: 1 });
    expect(messages[2].blocks).toEqual([{ kind: 'status', level: 'warning', text: INTERRUPTED_PARTIAL }]);
  });

  it('a read that a reset of the tab overtakes is dropped', async () => {
    const ctx = await started(nativeStore(twoTabs()));
    const reading = ctx.get().hydrateTerminalSession('B');
    ctx.get().resetTerminalTabSession('B');
    const fresh = ctx.get().chatSessions.B;
    await reading;
    expect(ctx.get().chatSessions.B).toBe(fresh);
    expect(contents(ctx, 'B')).toEqual([sessionStartedText('api')]);
  });

  it('a failed read leaves the tab waiting and says why; a later read fills it', async () => {
    let fail = true;
    const native = nativeStore(twoTabs());
    const ctx = await started({
      ...native,
      loadTerminalSession: async (tabId: string) => {
        if (fail) throw 'database is locked';
        return native.loadTerminalSession(tabId);
      },
    });
    await ctx.get().hydrateTerminalSession('B');
    expect(ctx.get().chatSessions.B.messagesPending).toBe(true);
    expect(ctx.get().persistenceIssue).toBe('Terminal state failed: database is locked');
    fail = false;
    await ctx.get().hydrateTerminalSession('B');
    expect(contents(ctx, 'B')).toHaveLength(4);
    expect(ctx.get().persistenceIssue).toBeNull();
  });

  it('sending, cloning or deleting in a tab not read yet reads its stored messages first', async () => {
    const ctx = await started(nativeStore(twoTabs()));
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => (t.id === 'B' ? { ...t, draftPrompt: 'next' } : t)),
    }));
    await ctx.get().sendChatMessage('B');
    expect(names(ctx.calls).indexOf('loadTerminalSession')).toBeLessThan(
      names(ctx.calls).indexOf('sendChatMessage'),
    );
    expect(contents(ctx, 'B').slice(0, 5)).toEqual([
      'ask 0 qqqq',
      'reply 0 rr',
      'ask 1 qqqq',
      'reply 1 rr',
      'next',
    ]);

    const other = await started(nativeStore(twoTabs()));
    other.get().cloneTerminalTab('B');
    await settle();
    const clone = other.get().terminalTabs.at(-1)?.id ?? '';
    expect(contents(other, clone)).toEqual(contents(other, 'B'));
    expect(contents(other, clone)).toHaveLength(4);

    const state = twoTabs();
    const third = await started(nativeStore(state));
    third.get().deleteChatMessage('B', state.chatSessions?.B.messages[1].id ?? '');
    await settle();
    expect(contents(third, 'B')).toEqual(['ask 0 qqqq', 'ask 1 qqqq', 'reply 1 rr']);
    // Stored until its undo offer ends.
    expect(names(third.calls, chatRecordCommands)).toEqual([]);
    third.get().endUndoOffer(third.get().undoOffers[0].id);
    await settle();
    expect(names(third.calls, chatRecordCommands)).toEqual(['deleteChatMessage']);
    // A page that goes during the offer deletes for good at once: nothing is back at the next load.
    third.get().deleteChatMessage('B', state.chatSessions?.B.messages[2].id ?? '');
    third.get().endUndoOffersNow();
    await settle();
    expect(third.get().undoOffers).toEqual([]);
    expect(names(third.calls, chatRecordCommands)).toEqual([
      'deleteChatMessage',
      'deleteChatMessage',
      'deleteChatMessage',
    ]);
  });
});
