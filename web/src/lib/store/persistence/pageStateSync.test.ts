import { describe, expect, it } from 'vitest';
import type {
  PageStateChange,
  PersistedCliHandoffState,
  PersistedTerminalTab,
} from '../../bridge/contract.gen';
import { createPageStore } from '../store';
import { mockBridge, settle, started, withStoreTestClock } from '../testSupport';
import { sameValue } from './pageStateSync';

withStoreTestClock();

const workspace = {
  id: 'w',
  name: 'api',
  rootPath: '/src/api',
  locationKind: 'local' as const,
  connectionId: null,
  remotePath: null,
  locationLabel: null,
  branch: 'main',
  currentWriter: 'codex',
  activeAgent: 'codex',
  dirtyFiles: 0,
  failingChecks: 0,
  lastSnapshot: null,
};

const stored = (id: string, fields: Partial<PersistedTerminalTab> = {}): PersistedTerminalTab => ({
  id,
  title: id,
  workspaceId: 'w',
  selectedCli: 'codex',
  selectedAgent: null,
  planMode: false,
  fastMode: false,
  effortLevel: null,
  modelOverrides: {},
  permissionOverrides: {},
  transportSessions: {},
  contextBoundariesByCli: {},
  handoff: null,
  draftPrompt: '',
  draftAttachments: [],
  status: 'idle',
  lastActiveAt: '2026-01-01T00:00:00.000Z',
  ...fields,
});

const change = (
  revision: number,
  tabs: PersistedTerminalTab[],
  workspaces = [workspace],
): PageStateChange => ({
  revision,
  state: { workspaces, terminalTabs: tabs, activeTerminalTabId: null, chatSessions: {} },
});

/** A page started on a store holding tabs a and b at revision 3. */
async function page() {
  const ctx = await started({
    loadPageStateRevision: async () => ({ revision: 3 }),
    loadTerminalState: async () => ({
      workspaces: [workspace],
      terminalTabs: [stored('a'), stored('b')],
      activeTerminalTabId: 'b',
      chatSessions: {},
    }),
  });
  return ctx;
}

describe('the stored page state another page changed', () => {
  it('takes in what others added, changed and closed, and keeps what this page changed', async () => {
    const ctx = await page();
    ctx.handle.store.setState((s) => ({
      terminalTabs: s.terminalTabs.map((t) =>
        t.id === 'a' ? { ...t, draftPrompt: 'typed here', toolApprovalMode: 'auto' as const } : t,
      ),
    }));
    ctx
      .get()
      .applyPageStateChange(
        change(5, [
          stored('a', { permissionOverrides: { claude: 'default' }, draftPrompt: '' }),
          stored('c', { title: 'made in the other page', status: 'streaming' }),
        ]),
      );
    const tabs = ctx.get().terminalTabs;
    expect(tabs.map((t) => t.id)).toEqual(['a', 'c']);
    expect(tabs[0]).toMatchObject({
      permissionOverrides: { claude: 'default' },
      draftPrompt: 'typed here',
      toolApprovalMode: 'auto',
    });
    expect(tabs[1]).toMatchObject({ title: 'made in the other page', status: 'streaming' });
    // The closed tab's conversation goes with it; the new one's is read when it is shown.
    expect(Object.keys(ctx.get().chatSessions).sort()).toEqual(['a', 'c']);
    expect(ctx.get().chatSessions.c).toMatchObject({ messages: [], messagesPending: true });
    // b was active: the page shows a tab that is still there.
    expect(ctx.get().activeTerminalTabId).toBe('a');

    // Its next save is made on the revision it merged, with the page's own change in it.
    ctx.get().setTabDraftPrompt('a', 'typed more');
    await settle(400);
    const save = ctx.calls.filter((c) => c.cmd === 'saveTerminalState').at(-1);
    expect(save?.args[1]).toBe(5);
    const saved = (save?.args[0] as { terminalTabs: PersistedTerminalTab[] }).terminalTabs;
    expect(saved.map((t) => t.id)).toEqual(['a', 'c']);
    expect(saved[0]).toMatchObject({ draftPrompt: 'typed more', permissionOverrides: { claude: 'default' } });
  });

  it("keeps the page's own new tab, leaves one it closed closed, and ignores an older state", async () => {
    const ctx = await page();
    ctx.get().createTerminalTab('w');
    const mine = ctx.get().activeTerminalTabId!;
    ctx.get().closeTerminalTab('b');
    await settle();
    const before = ctx.get().terminalTabs;
    ctx.get().applyPageStateChange(change(2, [stored('a'), stored('b'), stored('z')]));
    expect(ctx.get().terminalTabs).toBe(before);

    ctx.get().applyPageStateChange(change(4, [stored('a', { title: 'renamed' }), stored('b')]));
    expect(ctx.get().terminalTabs.map((t) => t.id)).toEqual(['a', mine]);
    expect(ctx.get().terminalTabs[0].title).toBe('renamed');
    expect(ctx.get().activeTerminalTabId).toBe(mine);
  });

  const handoff = (id: string, toCli: string): PersistedCliHandoffState => ({
    id,
    status: 'preparing',
    fromCli: 'codex',
    toCli,
    summary: null,
    error: null,
    createdAt: '2026-01-01T00:00:00.000Z',
  });

  it.each([
    ['switched here too', true],
    ['not switched here', false],
  ])("takes another page's switch of a tab whole (%s)", async (_case, switchedHere) => {
    const ctx = await page();
    if (switchedHere)
      ctx.handle.store.setState((s) => ({
        terminalTabs: s.terminalTabs.map((t) =>
          t.id === 'a'
            ? {
                ...t,
                selectedCli: 'gemini' as const,
                handoff: handoff('mine', 'gemini'),
                draftPrompt: 'kept',
              }
            : t,
        ),
      }));
    ctx
      .get()
      .applyPageStateChange(
        change(4, [
          stored('a', { selectedCli: 'claude', handoff: handoff('theirs', 'claude') }),
          stored('b'),
        ]),
      );
    // The CLI and its hand-over are the other page's, never one of each.
    expect(ctx.get().terminalTabs[0]).toMatchObject({ selectedCli: 'claude', handoff: { id: 'theirs' } });
    const told = ctx.get().floatingNotifications.find((n) => n.id === 'tab-switch-a');
    expect(Boolean(told)).toBe(switchedHere);
    if (!switchedHere) return;
    expect(told?.message).toContain('这里到 Gemini 的切换没有保存');
    // What else the page changed is saved on the stored switch.
    await settle(400);
    const save = ctx.calls.filter((c) => c.cmd === 'saveTerminalState').at(-1);
    expect(save?.args[1]).toBe(4);
    const saved = (save?.args[0] as { terminalTabs: PersistedTerminalTab[] }).terminalTabs[0];
    expect(saved).toMatchObject({ selectedCli: 'claude', handoff: { id: 'theirs' }, draftPrompt: 'kept' });
  });

  it('names the tab this page just made after the name another page gave its workspace', async () => {
    const ctx = await page();
    ctx.get().createTerminalTab('w');
    const mine = ctx.get().activeTerminalTabId!;
    ctx
      .get()
      .applyPageStateChange(
        change(4, [stored('a', { title: 'web' }), stored('b')], [{ ...workspace, name: 'web' }]),
      );
    expect(ctx.get().terminalTabs.find((t) => t.id === mine)?.title).toBe('web');
    await settle(400);
    const saved = ctx.calls.filter((c) => c.cmd === 'saveTerminalState').at(-1)?.args[0] as {
      terminalTabs: PersistedTerminalTab[];
    };
    expect(saved.terminalTabs.find((t) => t.id === mine)?.title).toBe('web');
  });

  it("names another page's new tab after this page's rename of its workspace", async () => {
    const ctx = await page();
    ctx.get().renameWorkspace('w', 'web');
    ctx.get().applyPageStateChange(change(4, [stored('a'), stored('b'), stored('c', { title: 'api · 2' })]));
    expect(ctx.get().terminalTabs.find((t) => t.id === 'c')?.title).toBe('web · 2');
  });

  it('drops a tab this page made in a workspace another page deleted, and says so', async () => {
    const ctx = await page();
    ctx.get().createTerminalTab('w');
    const mine = ctx.get().activeTerminalTabId!;
    ctx.get().applyPageStateChange(change(4, [], []));
    expect(ctx.get().terminalTabs.map((t) => t.id)).not.toContain(mine);
    expect(ctx.get().chatSessions[mine]).toBeUndefined();
    expect(ctx.get().floatingNotifications.find((n) => n.id === `tab-unplaced-${mine}`)?.message).toBe(
      '项目「api」已被另一个页面删除，在其中新建的标签页「api」没有保存。',
    );
  });

  it('holds a change told while the page starts and merges it once it read the store', async () => {
    const late: { handle?: ReturnType<typeof createPageStore> } = {};
    const mock = mockBridge({
      loadPageStateRevision: async () => ({ revision: 3 }),
      loadTerminalState: async () => {
        late.handle?.store.getState().applyPageStateChange(change(4, [stored('a'), stored('late')]));
        return {
          workspaces: [workspace],
          terminalTabs: [stored('a')],
          activeTerminalTabId: 'a',
          chatSessions: {},
        };
      },
    });
    const handle = createPageStore({
      bridge: mock.bridge,
      inPageWindow: () => true,
      notifyTurnCompletion: async () => false,
    });
    late.handle = handle;
    await handle.store.getState().loadInitialState();
    expect(handle.store.getState().terminalTabs.map((t) => t.id)).toEqual(['a', 'late']);
  });

  it.each([
    [{ a: 1, b: [1, { c: null }] }, { b: [1, { c: null }], a: 1 }, true],
    [{ a: null }, {}, true],
    [{ a: 0 }, {}, false],
    [[1, 2], [2, 1], false],
  ])('compares stored values %j and %j as %s', (a, b, same) => {
    expect(sameValue(a, b)).toBe(same);
  });
});
