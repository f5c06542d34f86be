import { describe, expect, it, vi } from 'vitest';
import type { PersistedTerminalState } from '../../bridge/types';
import {
  chatRecordCommands,
  names,
  settle,
  started,
  storedWorkbench,
  turns,
  withStoreTestClock,
} from '../testSupport';
import { UNDO_OFFER_MS } from '../notices/undoOffers';
import { CONNECTION_LOST } from '../../bridge/shellScript';

withStoreTestClock();

const API = { id: 'w1', name: 'api', rootPath: '/src/api' };
const WEB = { id: 'w2', name: 'web', rootPath: '/src/web' };

function withState(state: PersistedTerminalState, overrides: Parameters<typeof started>[0] = {}) {
  return started({ loadTerminalState: async () => state, ...overrides });
}

const threeTabs = () =>
  storedWorkbench(
    [API],
    [
      { id: 'A', title: 'api', workspaceId: 'w1' },
      { id: 'B', title: 'api · 2', workspaceId: 'w1' },
      { id: 'C', title: 'notes', workspaceId: 'w1' },
    ],
  );

const titles = (get: () => { terminalTabs: { title: string }[] }) => get().terminalTabs.map((t) => t.title);

describe('tab order, numbering and names', () => {
  it.each([
    ['A', 'C', ['B', 'C', 'A']],
    ['C', 'A', ['C', 'A', 'B']],
    ['A', 'A', ['A', 'B', 'C']],
    ['A', 'missing', ['A', 'B', 'C']],
  ])('moving %s onto %s gives %j', async (from, to, order) => {
    const { get } = await withState(threeTabs());
    get().reorderTerminalTabs(from, to);
    expect(get().terminalTabs.map((t) => t.id)).toEqual(order);
  });

  it('numbers clones against the titles in use and makes the clone active', async () => {
    const { get, calls } = await withState(threeTabs());
    get().cloneTerminalTab('A');
    expect(titles(get).at(-1)).toBe('api · 3');
    expect(get().activeTerminalTabId).toBe(get().terminalTabs.at(-1)?.id);
    get().cloneTerminalTab('B');
    expect(titles(get).at(-1)).toBe('api · 4');
    await settle();
    const seed = calls.find((c) => c.cmd === 'appendChatMessages');
    expect(seed).toBeDefined();
  });

  it('a clone copies the finished messages under new ids and starts idle and manual', async () => {
    const state = storedWorkbench([API], [{ id: 'A', title: 'api', workspaceId: 'w1', messages: turns(2) }]);
    state.terminalTabs[0] = { ...state.terminalTabs[0], toolApprovalMode: 'auto', planMode: true };
    const { get } = await withState(state);
    get().cloneTerminalTab('A');
    const clone = get().terminalTabs[1];
    expect(clone).toMatchObject({ planMode: true, toolApprovalMode: 'manual', status: 'idle' });
    const source = get().chatSessions.A.messages;
    const copied = get().chatSessions[clone.id].messages;
    expect(copied.map((m) => m.content)).toEqual(source.map((m) => m.content));
    expect(copied.every((m, i) => m.id !== source[i].id)).toBe(true);
  });

  it('a clone seeds its copies without a null attachment list, which the native store refuses', async () => {
    const state = storedWorkbench([API], [{ id: 'A', title: 'api', workspaceId: 'w1', messages: turns(1) }]);
    const { get, calls } = await withState(state);
    get().cloneTerminalTab('A');
    await settle();
    const seeded = calls
      .filter((c) => c.cmd === 'appendChatMessages')
      .flatMap((c) => (c.args[0] as { seeds: { messages: object[] }[] }).seeds.flatMap((s) => s.messages));
    expect(seeded).toHaveLength(2);
    for (const m of seeded) expect(m).not.toHaveProperty('attachments', null);
  });

  it('renaming retitles the tabs named after the workspace, keeping their numbers', async () => {
    const { get, calls } = await withState(threeTabs());
    get().renameWorkspace('w1', '  service ');
    expect(titles(get)).toEqual(['service', 'service · 2', 'notes']);
    expect(get().workspaces[0]).toMatchObject({ name: 'service', customName: 'service' });
    expect(get().chatSessions.B.projectName).toBe('service');
    // Back to the default name clears the custom one.
    get().renameWorkspace('w1', 'api');
    expect(get().workspaces[0]).toMatchObject({ name: 'api', customName: null });
    expect(titles(get)).toEqual(['api', 'api · 2', 'notes']);
    await settle();
    expect(names(calls, chatRecordCommands)).toEqual([]);
  });
});

describe('closing and deleting', () => {
  it('refuses to close the last tab', async () => {
    const { get, tabId, calls } = await started();
    get().closeTerminalTab(tabId);
    expect(get().terminalTabs).toHaveLength(1);
    expect(calls).toEqual([]);
  });

  it('a close whose clean-up the native side refuses says so', async () => {
    const { get } = await withState(threeTabs(), {
      setTabToolApprovalMode: async () => {
        throw new Error('tab unknown');
      },
      closePtySession: async () => {
        throw new Error('pty stuck');
      },
    });
    get().closeTerminalTab('B');
    get().endUndoOffer(get().undoOffers[0].id);
    await settle();
    expect(get().floatingNotifications.map((n) => [n.title, n.message, n.tone])).toEqual([
      ['标签页 api · 2 的审批模式没能改回手动', 'tab unknown', 'error'],
      ['标签页 api · 2 的终端没能关闭', 'pty stuck', 'error'],
    ]);
  });

  it('a clean-up refused because the page lost its Quarrow adds nothing to the connection notice', async () => {
    const { get } = await withState(threeTabs(), {
      closePtySession: async () => {
        throw new Error(CONNECTION_LOST);
      },
    });
    get().closeTerminalTab('B');
    get().endUndoOffer(get().undoOffers[0].id);
    await settle();
    expect(get().floatingNotifications.map((n) => n.title)).not.toContain('标签页 api · 2 的终端没能关闭');
  });

  // The closed tab's conversation and terminal stay while its undo is offered; an undo puts the tab
  // back where it was with them, and only the end of the offer deletes them.
  it.each([
    ['undone', true],
    ['left to end', false],
  ])('closing the active tab, %s', async (_name, undone) => {
    const state = threeTabs();
    state.activeTerminalTabId = 'B';
    const { get, calls } = await withState(state);
    const conversation = get().chatSessions.B;
    get().closeTerminalTab('B');
    expect(get().terminalTabs.map((t) => t.id)).toEqual(['A', 'C']);
    expect(get().activeTerminalTabId).toBe('C');
    expect(get().chatSessions.B).toBeUndefined();
    const [offer] = get().undoOffers;
    expect(offer.title).toBe('已关闭标签页 api · 2');
    await settle();
    const commands = () => calls.filter((c) => c.cmd !== 'saveTerminalState').map((c) => [c.cmd, ...c.args]);
    expect(commands()).toEqual([['setTabToolApprovalMode', 'B', 'manual']]);
    if (undone) {
      await get().takeUndo(offer.id);
      expect(get().terminalTabs.map((t) => t.id)).toEqual(['A', 'B', 'C']);
      expect(get().activeTerminalTabId).toBe('B');
      expect(get().chatSessions.B).toBe(conversation);
    } else get().endUndoOffer(offer.id);
    expect(get().undoOffers).toEqual([]);
    await settle();
    expect(commands()).toEqual([
      ['setTabToolApprovalMode', 'B', 'manual'],
      ...(undone
        ? []
        : [
            ['closePtySession', 'B'],
            ['deleteChatSessionByTab', 'B'],
          ]),
    ]);
  });

  it('deleting a workspace removes only the history run inside its folder, page by page', async () => {
    const pages: Record<string, unknown> = {
      start: {
        data: [
          { sessionId: 'in', cwd: '/src/api/sub' },
          { sessionId: 'out', cwd: '/src/apix' },
        ],
        nextCursor: 'p2',
      },
      p2: {
        data: [
          { sessionId: 'root', cwd: '/src/api/' },
          { sessionId: 'above', cwd: '/src' },
          { sessionId: 'none' },
        ],
      },
    };
    const state = storedWorkbench(
      [API, WEB],
      [
        { id: 'A', title: 'api', workspaceId: 'w1' },
        { id: 'W', title: 'web', workspaceId: 'w2' },
        { id: 'A2', title: 'api · 2', workspaceId: 'w1' },
      ],
      'A',
    );
    const { get, calls } = await withState(state, {
      listWorkspaceSessions: (async (_id: string, options: { cursor: string | null }) =>
        pages[options.cursor ?? 'start']) as never,
    });
    await get().deleteWorkspace('w1');
    const deleted = calls.find((c) => c.cmd === 'deleteWorkspaceSessions');
    expect(deleted?.args).toEqual(['w1', ['in', 'root']]);
    expect(get().workspaces.map((w) => w.id)).toEqual(['w2']);
    expect(get().terminalTabs.map((t) => t.id)).toEqual(['W']);
    expect(get().activeTerminalTabId).toBe('W');
    // Its tabs' terminals live on for the undo and end with the offer.
    expect(names(calls)).not.toContain('closePtySession');
    await settle(UNDO_OFFER_MS + 1);
    expect(calls.filter((c) => c.cmd === 'closePtySession').map((c) => c.args[0])).toEqual(['A', 'A2']);
  });

  // The project's CLI files wait in the trash and its tabs' conversations stay stored while the
  // undo is offered; an undo brings back the project, its tabs and the files.
  it('a deleted workspace comes back whole while the offer lasts', async () => {
    const trashed = { path: '/h/.codex/sessions/s.jsonl', trashedTo: '/h/.local/share/Trash/files/s.jsonl' };
    const item = { ...trashed, entry: 's.jsonl', bin: 'trash', copy: false, replaces: null };
    const state = storedWorkbench(
      [API, WEB],
      [
        { id: 'A', title: 'api', workspaceId: 'w1' },
        { id: 'W', title: 'web', workspaceId: 'w2' },
      ],
      'A',
    );
    const { get, calls } = await withState(state, {
      listWorkspaceSessions: (async () => ({ data: [{ sessionId: 's', cwd: '/src/api' }] })) as never,
      deleteWorkspaceSessions: (async () => ({
        results: [{ sessionId: 's', ok: true, trashed: [item] }],
      })) as never,
      restoreWorkspaceSessions: (async () => [{ path: item.path, restored: true, error: null }]) as never,
    });
    await get().deleteWorkspace('w1');
    expect(get().workspaces.map((w) => w.id)).toEqual(['w2']);
    const [offer] = get().undoOffers;
    expect(offer.message).toContain(`${trashed.path} 已移到：${trashed.trashedTo}`);
    await settle();
    expect(names(calls)).not.toContain('deleteChatSessionByTab');
    await get().takeUndo(offer.id);
    expect(calls.find((c) => c.cmd === 'restoreWorkspaceSessions')?.args).toEqual([{ items: [item] }]);
    expect(get().workspaces.map((w) => w.id)).toEqual(['w1', 'w2']);
    expect(get().terminalTabs.map((t) => t.id)).toEqual(['A', 'W']);
    await settle(UNDO_OFFER_MS + 1);
    expect(names(calls)).not.toContain('deleteChatSessionByTab');
    expect(names(calls)).not.toContain('closePtySession');
  });

  it('deleting the only workspace leaves no active tab, whatever the clean-up answers', async () => {
    const { get, handle } = await started({
      listWorkspaceSessions: async () => {
        throw 'list_workspace_sessions is not available yet';
      },
      closePtySession: async () => {
        throw 'close_pty_session failed';
      },
    });
    await get().deleteWorkspace(get().workspaces[0].id);
    expect(handle.store.getState()).toMatchObject({
      workspaces: [],
      terminalTabs: [],
      activeTerminalTabId: null,
    });
  });
});

describe('opening workspaces', () => {
  it.each([
    ['the same root with a trailing slash', '/src/api/', 1],
    ['another letter case', '/src/API', 2],
  ])('a picked folder at %s', async (_name, rootPath, workspaceCount) => {
    const { get } = await started({ pickWorkspaceFolder: async () => ({ name: 'x', rootPath }) });
    await get().openWorkspaceFolder();
    expect(get().workspaces).toHaveLength(workspaceCount);
    expect(get().terminalTabs).toHaveLength(2);
    expect(get().activeTerminalTabId).toBe(get().terminalTabs[1].id);
  });

  it('a cancelled pick changes nothing; a refused one rejects', async () => {
    const { get } = await started({ pickWorkspaceFolder: async () => null });
    await get().openWorkspaceFolder();
    expect(get().terminalTabs).toHaveLength(1);
    const refused = await started({
      pickWorkspaceFolder: async () => {
        throw 'Selected folder is not a local filesystem path.';
      },
    });
    await expect(refused.get().openWorkspaceFolder()).rejects.toBe(
      'Selected folder is not a local filesystem path.',
    );
  });

  it('an SSH workspace is added once per connection and path', async () => {
    const { get } = await started();
    const input = { name: '', remotePath: ' /srv/app ', connectionId: 'c1', locationLabel: 'box' };
    const id = await get().addRemoteWorkspace(input);
    expect(get().workspaces.find((w) => w.id === id)).toMatchObject({
      name: 'app',
      rootPath: '/srv/app',
      locationKind: 'ssh',
      connectionId: 'c1',
      branch: 'workspace',
    });
    expect(await get().addRemoteWorkspace(input)).toBe(id);
    expect(get().workspaces).toHaveLength(2);
    expect(get().terminalTabs).toHaveLength(3);
    expect(await get().addRemoteWorkspace({ ...input, connectionId: ' ' })).toBeNull();
  });
});

describe('switching the CLI of a tab', () => {
  const talked = () =>
    storedWorkbench([API], [{ id: 'A', title: 'api', workspaceId: 'w1', messages: turns(1, 10, 'codex') }]);

  it('a switch from a Codex conversation to Claude prepares a hand-over and resets Claude', async () => {
    let answer: (v: { summary: string; createdAt: string }) => void = () => {};
    const { get, calls } = await withState(talked(), {
      prepareCliHandoff: () => new Promise((r) => (answer = r)),
    });
    get().terminalTabs[0].transportSessions.claude = {
      cliId: 'claude',
      kind: 'claude-cli',
      threadId: 'old',
    } as never;
    const switching = get().setTabSelectedCli('A', 'claude');
    expect(get().terminalTabs[0]).toMatchObject({
      selectedCli: 'claude',
      handoff: { status: 'preparing', fromCli: 'codex', toCli: 'claude' },
    });
    expect(get().terminalTabs[0].transportSessions.claude.threadId).toBeNull();
    expect(get().workspaces[0].activeAgent).toBe('claude');
    // The hand-over is asked for once the switch is saved.
    await vi.waitFor(() => expect(calls.some((c) => c.cmd === 'prepareCliHandoff')).toBe(true));
    expect(names(calls).indexOf('saveTerminalState')).toBeLessThan(names(calls).indexOf('prepareCliHandoff'));
    const request = calls.find((c) => c.cmd === 'prepareCliHandoff')?.args[0] as Record<string, unknown>;
    expect(request).toMatchObject({
      fromCli: 'codex',
      toCli: 'claude',
      reason: 'manual-switch',
      latestUserPrompt: expect.stringMatching(/^ask 0/),
    });
    // A second switch while it is prepared is refused with words: the tab keeps one hand-over.
    await get().setTabSelectedCli('A', 'gemini');
    expect(get().terminalTabs[0]).toMatchObject({ selectedCli: 'claude', handoff: { toCli: 'claude' } });
    expect(calls.filter((c) => c.cmd === 'prepareCliHandoff')).toHaveLength(1);
    expect(get().floatingNotifications.at(-1)?.message).toContain('正在准备交接给 claude');
    answer({ summary: 'so far', createdAt: '2026-01-02T00:00:00.000Z' });
    await switching;
    expect(get().terminalTabs[0].handoff).toMatchObject({ status: 'ready', summary: 'so far' });
  });

  it('switching to auto drops the hand-over and starts none; a failed preparation says why', async () => {
    const { get, calls } = await withState(talked(), {
      prepareCliHandoff: async () => {
        throw 'prepare_cli_handoff is not available yet';
      },
    });
    await get().setTabSelectedCli('A', 'gemini');
    expect(get().terminalTabs[0].handoff).toMatchObject({
      status: 'failed',
      error: 'prepare_cli_handoff is not available yet',
    });
    await get().setTabSelectedCli('A', 'auto');
    expect(get().terminalTabs[0]).toMatchObject({ selectedCli: 'auto', handoff: null });
    expect(names(calls).filter((n) => n === 'prepareCliHandoff')).toHaveLength(1);
  });
});

describe('a hand-over being prepared', () => {
  const preparing = () => {
    const state = storedWorkbench(
      [API],
      [{ id: 'A', title: 'api', workspaceId: 'w1', messages: turns(1, 10, 'codex') }],
    );
    state.terminalTabs[0] = {
      ...state.terminalTabs[0],
      selectedCli: 'claude',
      handoff: {
        id: 'h1',
        status: 'preparing',
        fromCli: 'codex',
        toCli: 'claude',
        summary: null,
        error: null,
        createdAt: '2026-01-01T00:00:00.000Z',
      },
    };
    return state;
  };

  it('a page that reloaded during it asks again and takes the answer of the run that goes on', async () => {
    let answer: (v: { summary: string; createdAt: string }) => void = () => {};
    const asked: unknown[] = [];
    const { get } = await withState(preparing(), {
      prepareCliHandoff: (request: unknown) => {
        asked.push(request);
        return new Promise((r) => (answer = r));
      },
    });
    expect(get().terminalTabs[0].handoff).toMatchObject({ id: 'h1', status: 'preparing' });
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatchObject({ terminalTabId: 'A', fromCli: 'codex', toCli: 'claude' });
    answer({ summary: 'so far', createdAt: '2026-01-02T00:00:00.000Z' });
    await settle();
    expect(get().terminalTabs[0].handoff).toMatchObject({ id: 'h1', status: 'ready', summary: 'so far' });
  });

  it.each([
    ['the native side ends it, and its request answers', true],
    ['nothing runs any more', false],
  ])('a cancel says it was cancelled: %s', async (_name, running) => {
    let refuse: (why: string) => void = () => {};
    const { get, calls } = await withState(preparing(), {
      prepareCliHandoff: () => new Promise((_resolve, reject) => (refuse = reject)),
      cancelCliHandoff: async () => {
        if (running) refuse('交接准备已取消。');
        return { cancelled: running };
      },
    });
    await settle();
    await get().cancelCliHandoff('A');
    await settle();
    expect(names(calls)).toContain('cancelCliHandoff');
    expect(get().terminalTabs[0].handoff).toMatchObject({ status: 'failed', error: '交接准备已取消。' });
  });
});

describe('drafts', () => {
  it('adds the same picked file once', async () => {
    const { get, tabId } = await started();
    const picked = [{ path: '/src/api/readme.md' }];
    expect(get().addDraftChatAttachments(tabId, '/src/api', picked)).toEqual({
      added: 1,
      rejected: 0,
      empty: 0,
    });
    expect(get().addDraftChatAttachments(tabId, '/src/api', [{ path: '/SRC/api/README.md' }])).toEqual({
      added: 0,
      rejected: 1,
      empty: 0,
    });
    expect(get().addDraftChatAttachments(tabId, '/src/api', [{ path: ' ' }])).toEqual({
      added: 0,
      rejected: 1,
      empty: 0,
    });
  });

  it('refuses an image that holds no byte, from a file or a paste, and keeps the rest', async () => {
    const { get, tabId } = await started();
    const dot = 'data:image/png;base64,iVBORw0KGgo=';
    expect(
      get().addDraftChatAttachments(tabId, '/src/api', [
        { path: '/src/api/empty.png', previewSource: 'data:image/png;base64,' },
        { source: 'data:', fileName: 'pasted.png', mediaType: 'image/png' },
        { source: dot, fileName: 'dot.png', mediaType: 'image/png' },
        // An empty text file is still a file to point at.
        { path: '/src/api/empty.txt' },
      ]),
    ).toEqual({ added: 2, rejected: 2, empty: 2 });
    const tab = get().terminalTabs.find((t) => t.id === tabId);
    expect(tab?.draftAttachments.map((a) => a.fileName)).toEqual(['dot.png', 'empty.txt']);
  });
});
