import { describe, expect, it, vi } from 'vitest';
import type { PersistedTerminalState } from '../bridge/types';
import { INTERRUPTED_NO_TEXT, INTERRUPTED_PARTIAL } from './persistence';
import { sessionStartedText } from './records';
import {
  AUTO_FAILED_TEXT,
  HANDOFF_PREPARING_REFUSAL,
  IMAGES_UNSUPPORTED_REFUSAL,
  SEND_FAILED_TEXT,
  USER_INTERRUPTED_TEXT,
  createPageStore,
  type PageStoreHandle,
} from './store';
import {
  appState,
  chatRecordCommands,
  mockBridge,
  names,
  settle,
  started,
  storedTab,
  storedWorkbench,
  turns,
  withStoreTestClock,
} from './testSupport';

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
      'loadTerminalState',
      'getSettings',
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
    const stored: PersistedTerminalState = {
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
    };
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
      loadTerminalState: async () => ({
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

describe('application state and sessions', () => {
  it('keeps only the newest 200 terminal lines of an agent', async () => {
    const { get } = await started();
    for (let i = 0; i < 201; i += 1)
      get().appendTerminalLine('codex', { id: `l${i}`, speaker: 's', content: '', time: '' });
    const lines = get().appState?.terminalByAgent?.codex ?? [];
    expect(lines).toHaveLength(200);
    expect(lines[0].id).toBe('l1');
  });

  it('hydration keeps an in-page session with more messages and a later update', async () => {
    const { get, tabId, handle } = await started({
      loadTerminalSession: async () => ({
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
      loadTerminalState: async (newest?: number) => ({
        ...state,
        chatSessions: Object.fromEntries(
          Object.entries(state.chatSessions ?? {}).map(([id, session]) => [
            id,
            newest === undefined
              ? session
              : {
                  ...session,
                  messages: id === state.activeTerminalTabId ? session.messages.slice(-newest) : [],
                },
          ]),
        ),
      }),
      loadTerminalSession: async (tabId: string) => state.chatSessions?.[tabId] ?? null,
    };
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
    expect(names(third.calls, chatRecordCommands)).toEqual(['deleteChatMessage']);
  });
});

describe('chat turn', () => {
  async function sendDraft(ctx: Awaited<ReturnType<typeof started>>, draft: string) {
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: draft, selectedCli: 'codex' as const })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
  }

  it('does nothing for an empty draft', async () => {
    const ctx = await started();
    await sendDraft(ctx, '   ');
    await settle();
    expect(ctx.calls).toEqual([]);
  });

  it('sends the prompt, renames the reply to the native id, and orders append, stream and finalise', async () => {
    const ctx = await started();
    await sendDraft(ctx, '  fix the build  ');
    const tab = ctx.get().terminalTabs[0];
    expect(tab).toMatchObject({ status: 'streaming', draftPrompt: '' });
    expect(ctx.get().busyAction).toBe('chat');
    const request = ctx.calls.find((c) => c.cmd === 'sendChatMessage')?.args[0] as Record<string, unknown>;
    expect(request).toMatchObject({
      cliId: 'codex',
      prompt: 'fix the build',
      projectRoot: '/src/api',
      writeMode: true,
      imageAttachments: null,
      transportSession: null,
    });
    const messages = ctx.get().chatSessions[ctx.tabId].messages;
    expect(messages.at(-1)).toMatchObject({ id: 'native-id', role: 'assistant', isStreaming: true });
    expect(messages.at(-2)).toMatchObject({
      role: 'user',
      content: 'fix the build',
      transportKind: 'codex-app-server',
    });

    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'Done', null);
    ctx.get().finalizeStream(
      ctx.tabId,
      'native-id',
      0,
      1200,
      'Done.',
      null,
      null,
      {
        cliId: 'codex',
        kind: 'codex-app-server',
        threadId: 'th',
        turnId: null,
        model: null,
        permissionMode: null,
        contextWindowTokens: null,
        lastSyncAt: null,
      },
      null,
      10,
      5,
      15,
      null,
    );
    await settle();
    expect(names(ctx.calls, chatRecordCommands)).toEqual([
      'appendChatMessages',
      'updateChatMessageStream',
      'finalizeChatMessage',
    ]);
    const final = ctx.get().chatSessions[ctx.tabId].messages.at(-1);
    expect(final).toMatchObject({ content: 'Done.', isStreaming: false, exitCode: 0, totalTokens: 15 });
    const after = ctx.get().terminalTabs[0];
    expect(after.status).toBe('idle');
    expect(after.transportSessions.codex.threadId).toBe('th');
    expect(after.contextBoundariesByCli.codex.lastSeenMessageId).toBe('native-id');
    expect(ctx.get().busyAction).toBeNull();
  });

  it('a reply the CLI started over keeps only the text after the restart, also in the stored record', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'hello');
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'abandoned ', null);
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'kept', [], true);
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', ' reply', null);
    await settle();
    expect(ctx.get().chatSessions[ctx.tabId].messages.at(-1)).toMatchObject({
      rawContent: 'kept reply',
      content: 'kept reply',
      blocks: [],
    });
    const updates = ctx.calls.filter((c) => c.cmd === 'updateChatMessageStream');
    expect((updates.at(-1)?.args[0] as { rawContent: string }).rawContent).toBe('kept reply');
  });

  it('retries a failed send once without the transport session, then shows the failure text', async () => {
    const ctx = await started({
      sendChatMessage: async () => {
        throw 'thread expired';
      },
    });
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({
        ...t,
        transportSessions: {
          codex: {
            cliId: 'codex',
            kind: 'codex-app-server',
            threadId: 'old',
            turnId: 't',
            model: 'm',
            permissionMode: null,
            contextWindowTokens: 9,
            lastSyncAt: 'x',
          },
        },
      })),
    }));
    await sendDraft(ctx, 'hello');
    await settle();
    const sends = ctx.calls
      .filter((c) => c.cmd === 'sendChatMessage')
      .map((c) => c.args[0] as Record<string, unknown>);
    expect(sends.map((r) => (r.transportSession as { threadId?: string } | null)?.threadId ?? null)).toEqual([
      'old',
      null,
    ]);
    const tab = ctx.get().terminalTabs[0];
    expect(tab.status).toBe('idle');
    expect(tab.transportSessions.codex).toMatchObject({
      threadId: null,
      turnId: null,
      model: 'm',
      contextWindowTokens: null,
    });
    // The native side's reason follows the failure text.
    const failed = `${SEND_FAILED_TEXT}: thread expired`;
    const reply = ctx.get().chatSessions[ctx.tabId].messages.at(-1);
    expect(reply).toMatchObject({
      content: failed,
      contentFormat: 'log',
      isStreaming: false,
      exitCode: 1,
      blocks: [{ kind: 'status', level: 'error', text: failed }],
    });
    expect(ctx.get().busyAction).toBeNull();
    const finalize = ctx.calls.find((c) => c.cmd === 'finalizeChatMessage')?.args[0] as Record<
      string,
      unknown
    >;
    expect(finalize).toMatchObject({ content: failed, transportSession: null, exitCode: 1 });
  });

  it('shows the auto-orchestration failure text when the orchestration does not start', async () => {
    const ctx = await started({
      runAutoOrchestration: async () => {
        throw 'failed to spawn thread';
      },
    });
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({
        ...t,
        selectedCli: 'auto' as const,
        draftPrompt: 'plan it',
      })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
    const [user, reply] = ctx.get().chatSessions[ctx.tabId].messages.slice(-2);
    expect(user.cliId).toBeNull();
    expect(reply).toMatchObject({
      cliId: 'claude',
      content: `${AUTO_FAILED_TEXT}: failed to spawn thread`,
      isStreaming: false,
    });
  });

  it.each([
    ['a hand-over still preparing', { handoff: { id: 'h', status: 'preparing' } }, HANDOFF_PREPARING_REFUSAL],
    [
      'images for auto orchestration',
      {
        selectedCli: 'auto',
        draftAttachments: [
          {
            id: 'a',
            kind: 'image',
            fileName: 'x.png',
            mediaType: 'image/png',
            source: '/x.png',
            displayPath: 'x.png',
          },
        ],
      },
      IMAGES_UNSUPPORTED_REFUSAL,
    ],
  ])('refuses %s and changes nothing', async (_name, patch, text) => {
    const ctx = await started();
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'go', ...patch }) as typeof t),
    }));
    const before = ctx.get().chatSessions;
    await expect(ctx.get().sendChatMessage(ctx.tabId)).rejects.toThrow(text);
    expect(ctx.get().chatSessions).toBe(before);
    expect(ctx.calls).toEqual([]);
  });

  it('a reply interrupted before any text becomes the notice, followed by the 130 note', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'long task');
    ctx
      .get()
      .finalizeStream(ctx.tabId, 'native-id', null, 0, null, null, null, null, null, null, null, null, true);
    await settle();
    const [reply, note] = ctx.get().chatSessions[ctx.tabId].messages.slice(-2);
    expect(reply).toMatchObject({ rawContent: INTERRUPTED_NO_TEXT, contentFormat: 'log' });
    expect(reply.blocks).toEqual([{ kind: 'status', level: 'warning', text: INTERRUPTED_NO_TEXT }]);
    expect(note).toMatchObject({
      role: 'system',
      content: USER_INTERRUPTED_TEXT,
      exitCode: 130,
      cliId: 'codex',
    });
    expect(names(ctx.calls, chatRecordCommands)).toEqual([
      'appendChatMessages',
      'finalizeChatMessage',
      'appendChatMessages',
    ]);
  });

  it('leaves the tab streaming when the final event names no message it can find', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'a');
    ctx.handle.store.setState((s) => ({
      chatSessions: {
        ...s.chatSessions,
        [ctx.tabId]: {
          ...s.chatSessions[ctx.tabId],
          messages: [
            ...s.chatSessions[ctx.tabId].messages,
            { ...s.chatSessions[ctx.tabId].messages.at(-1)!, id: 'second' },
          ],
        },
      },
    }));
    ctx.get().finalizeStream(ctx.tabId, 'unknown', 0, 1, 'x', null, null, null, null, null, null, null, null);
    expect(ctx.get().terminalTabs[0].status).toBe('streaming');
  });

  it('stores a final text without its inline image and adds the saved image as a block', async () => {
    const artifact = { id: 'img1', fileName: 'generated-image-1.png', path: '/g/1.png' };
    const ctx = await started({ saveGeneratedImageArtifact: async () => artifact });
    await sendDraft(ctx, 'draw');
    const text =
      'Here:\n\n![chart](data:image/png;base64,iVBORw0KGgo=)\n\n\n\nand data:image/png;base64,AAAA done';
    ctx
      .get()
      .finalizeStream(
        ctx.tabId,
        'native-id',
        0,
        5,
        text,
        'markdown',
        null,
        null,
        null,
        null,
        null,
        null,
        null,
      );
    await settle();
    const reply = ctx.get().chatSessions[ctx.tabId].messages.at(-1);
    expect(reply?.rawContent).toBe('Here:\n\nand [generated image saved as artifact] done');
    expect(reply?.blocks).toEqual([{ kind: 'image', artifact }]);
    const saves = ctx.calls.filter((c) => c.cmd === 'saveGeneratedImageArtifact').map((c) => c.args[0]);
    expect(saves).toMatchObject([
      {
        mediaType: 'image/png',
        base64Data: 'iVBORw0KGgo=',
        alt: 'chart',
        suggestedName: 'generated-image-1.png',
        index: 1,
      },
      { base64Data: 'AAAA', alt: null, suggestedName: 'generated-image-2.png', index: 2 },
    ]);
    expect(names(ctx.calls, chatRecordCommands).at(-1)).toBe('updateChatMessageBlocks');
  });

  it('queues one prompt while a turn runs and sends it with its CLI when the turn ends', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'first');
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'second' })),
    }));
    expect(ctx.get().queueChatMessage(ctx.tabId, null, 'gemini')).toBe('queued');
    expect(ctx.get().queueChatMessage(ctx.tabId, 'third')).toBe('full');
    expect(ctx.get().terminalTabs[0].draftPrompt).toBe('');
    ctx
      .get()
      .finalizeStream(ctx.tabId, 'native-id', 0, 1, 'ok', null, null, null, null, null, null, null, null);
    await settle();
    const sends = ctx.calls
      .filter((c) => c.cmd === 'sendChatMessage')
      .map((c) => c.args[0] as Record<string, unknown>);
    expect(sends.map((r) => [r.cliId, r.prompt])).toEqual([
      ['codex', 'first'],
      ['gemini', 'second'],
    ]);
    expect(ctx.get().queuedChatByTab).toEqual({});
  });

  it('puts a queued prompt back into the draft when its send is refused', async () => {
    const ctx = await started();
    await sendDraft(ctx, 'first');
    ctx.get().queueChatMessage(ctx.tabId, 'later');
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, handoff: { id: 'h', status: 'failed' } as never })),
    }));
    ctx
      .get()
      .finalizeStream(ctx.tabId, 'native-id', 0, 1, 'ok', null, null, null, null, null, null, null, null);
    await settle();
    expect(ctx.get().terminalTabs[0].draftPrompt).toBe('later');
    expect(ctx.get().floatingNotifications.at(-1)?.message).toMatch(/Handoff preparation failed/);
  });

  it('edits a queued prompt back into the draft', async () => {
    const ctx = await started();
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'queued text' })),
    }));
    ctx.get().queueChatMessage(ctx.tabId);
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'typed since' })),
    }));
    expect(ctx.get().editQueuedChatMessage(ctx.tabId)).toBe(true);
    expect(ctx.get().terminalTabs[0].draftPrompt).toBe('queued text');
    expect(ctx.get().editQueuedChatMessage(ctx.tabId)).toBe(false);
  });
});

describe('settings and interruption', () => {
  it('stores the saved settings and refreshes the application state of their project root', async () => {
    const ctx = await started({
      updateSettings: async () => ({ projectRoot: ' /src/other ' }),
      loadAppState: async () => ({ ...appState(), agents: [{ id: 'codex' }] }),
    });
    await ctx.get().updateSettings({ projectRoot: 'ignored' });
    expect(ctx.get().settings).toEqual({ projectRoot: ' /src/other ' });
    expect(ctx.calls.find((c) => c.cmd === 'loadAppState')?.args).toEqual(['/src/other', true]);
    expect(ctx.get().appState?.agents).toEqual([{ id: 'codex' }]);
  });

  it.each([
    ['accepted', async () => ({ accepted: true }), true],
    ['refused', async () => ({ accepted: false }), false],
    [
      'failed',
      async () => {
        throw 'no turn';
      },
      false,
    ],
  ])('interrupting a streaming reply that the native side %s answers %s', async (_n, answer, accepted) => {
    const ctx = await started({ interruptChatTurn: answer });
    expect(await ctx.get().interruptChatTurn()).toBe(false);
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'go' })),
    }));
    await ctx.get().sendChatMessage(ctx.tabId);
    expect(await ctx.get().interruptChatTurn()).toBe(accepted);
    expect(ctx.calls.find((c) => c.cmd === 'interruptChatTurn')?.args).toEqual([ctx.tabId, 'native-id']);
  });
});

describe('stream watchdog', () => {
  it('finalises a reply whose stream falls silent for the idle limit and saves the recovery', async () => {
    const ctx = await started();
    await sendDraft(ctx);
    async function sendDraft(c: typeof ctx) {
      c.handle.store.setState((s) => ({
        terminalTabs: s.terminalTabs.map((t) => ({ ...t, draftPrompt: 'go' })),
      }));
      await c.get().sendChatMessage(c.tabId);
    }
    ctx.get().appendStreamChunk(ctx.tabId, 'native-id', 'partial answer', null);
    await settle();
    expect((ctx.handle as PageStoreHandle).watchdog.running).toBe(true);
    ctx.calls.length = 0;
    await vi.advanceTimersByTimeAsync(300000);
    expect(ctx.get().terminalTabs[0].status).toBe('streaming');
    await vi.advanceTimersByTimeAsync(12000);
    const reply = ctx.get().chatSessions[ctx.tabId].messages.at(-1);
    expect(reply).toMatchObject({ isStreaming: false, rawContent: 'partial answer', exitCode: 1 });
    expect(reply?.blocks).toEqual([{ kind: 'status', level: 'warning', text: INTERRUPTED_PARTIAL }]);
    expect(ctx.get().terminalTabs[0].status).toBe('idle');
    expect(ctx.get().busyAction).toBeNull();
    expect(ctx.handle.watchdog.running).toBe(false);
    // Recovery saves the terminal state only; no chat-record command goes out.
    expect(names(ctx.calls)).toEqual(['saveTerminalState']);
  });
});

describe('compaction after a reply', () => {
  it.each([
    ['25 long turns and the new one compact the 6 oldest', 25, 25000, 1],
    ['a short session stays as it is', 5, 10, 0],
  ])('%s', async (_name, count, size, summaries) => {
    const state = storedWorkbench(
      [{ id: 'w1', name: 'api', rootPath: '/src/api' }],
      [{ id: 'A', title: 'api', workspaceId: 'w1', messages: turns(count, size) }],
    );
    const ctx = await started({ loadTerminalState: async () => state });
    const before = ctx.get().chatSessions.A;
    await ctx.get().sendChatMessage('A', 'next');
    const sent = ctx.get().chatSessions.A;
    ctx.get().finalizeStream('A', 'native-id', 0, 5, 'ok', null, null, null, null, null, null, null, null);
    const after = ctx.get().chatSessions.A;
    expect(after.compactedSummaries).toHaveLength(summaries);
    if (summaries === 0) {
      expect(after.lastCompactedAt).toBe(before.lastCompactedAt);
      expect(after.messages).toHaveLength(sent.messages.length);
    } else {
      expect(after.messages.some((m) => m.content.startsWith('[Context compacted — 6 turns'))).toBe(true);
      expect(ctx.get().terminalTabs[0].contextBoundariesByCli.codex?.lastCompactedSummaryVersion).toBe(1);
    }
  });
});
