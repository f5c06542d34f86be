// The right panel's Git tab: the status goes to the workspace's git panel, the log and the
// failures to the tab while it shows that workspace. An answer for a workspace the tab has left
// still fills that workspace's panel and log, never the tab's view of the one shown now.

import type { GitLogResponse } from '../../bridge/contract.gen';
import { createRefreshLanes } from '../../requests/refreshLanes';
import type { WorkspaceRecord } from '../records';
import { failureText, type StoreKit } from '../storeKit';
import { discardFiles } from './discards';
import type { GitTabActions, GitTabData, GitTabState } from './gitTabTypes';

const SSH_FRESH_MS = 30000;

export function initialGitTabState(): GitTabState {
  return { gitTab: null };
}

/** Whether opening a workspace's Git tab loads, and whether silently. */
export function openingRefresh(
  workspace: Pick<WorkspaceRecord, 'locationKind'>,
  hasData: boolean,
  lastRefresh: number | undefined,
  now: number,
): 'none' | 'silent' | 'loud' {
  if (
    workspace.locationKind === 'ssh' &&
    hasData &&
    lastRefresh !== undefined &&
    now - lastRefresh < SSH_FRESH_MS
  )
    return 'none';
  return hasData ? 'silent' : 'loud';
}

/** Runs one bridge call per file in order; the first failure stops the run. */
export async function runForEach(
  files: { path: string }[],
  call: (path: string) => Promise<unknown>,
): Promise<void> {
  for (const f of files) await call(f.path);
}

// The store's action and the bridge's method carry the same name.
const FILE_CALLS = { stage: 'stageGitFile', unstage: 'unstageGitFile', discard: 'discardGitFile' } as const;

export function createGitTabActions(kit: StoreKit): GitTabActions {
  const { bridge, get, set } = kit;
  // Shared by every Git tab until the page reloads.
  const logCache = new Map<string, GitLogResponse>();
  const refreshedAt = new Map<string, number>();
  const overviewLanes = createRefreshLanes();

  const touch = (workspaceId: string) => refreshedAt.set(workspaceId, Date.now());
  /** Changes the tab while it shows `workspaceId`; with null, whichever workspace it shows. */
  const patch = (workspaceId: string | null, change: Partial<GitTabData>) =>
    set((s) =>
      s.gitTab && (workspaceId === null || s.gitTab.workspaceId === workspaceId)
        ? { gitTab: { ...s.gitTab, ...change } }
        : {},
    );
  const clearErrors = () => patch(null, { panelError: null, pushError: null });
  const shown = () => get().gitTab;

  const refresh = async ({ workspaceId, root }: GitTabData, silent: boolean) => {
    patch(workspaceId, silent ? { panelError: null } : { panelError: null, refreshing: true });
    await overviewLanes(workspaceId, async () => {
      try {
        const overview = await bridge.getGitOverview(root, workspaceId);
        if (overview.panel && typeof overview.panel === 'object')
          get().applyGitPanel(workspaceId, overview.panel);
        const log = overview.log ?? null;
        if (log) logCache.set(workspaceId, log);
        touch(workspaceId);
        patch(workspaceId, { log });
      } catch (e) {
        patch(workspaceId, { panelError: failureText(e) });
      }
    });
    if (!silent) patch(workspaceId, { refreshing: false });
  };

  const reloadLog = async (workspaceId: string, root: string) => {
    try {
      const log = await bridge.getGitLog(root, workspaceId);
      logCache.set(workspaceId, log);
      touch(workspaceId);
      patch(workspaceId, { log });
    } catch {
      patch(workspaceId, { log: logCache.get(workspaceId) ?? null });
    }
  };

  return {
    showGitTab(workspace) {
      const log = logCache.get(workspace.id) ?? null;
      set({
        gitTab: {
          workspaceId: workspace.id,
          root: workspace.rootPath,
          log,
          panelError: null,
          pushError: null,
          refreshing: false,
          pushing: shown()?.pushing ?? false,
        },
      });
      const hasData = !!get().gitPanelsByWorkspace[workspace.id] || !!log;
      const how = openingRefresh(workspace, hasData, refreshedAt.get(workspace.id), Date.now());
      const tab = shown();
      if (tab && how !== 'none') void refresh(tab, how === 'silent');
    },

    async refreshGitTab(silent) {
      const tab = shown();
      if (tab) await refresh(tab, silent);
    },

    async runGitTabFile(action, path) {
      const tab = shown();
      if (!tab) return;
      clearErrors();
      await get()[FILE_CALLS[action]](tab.workspaceId, path);
      touch(tab.workspaceId);
    },

    async runGitTabFiles(action, paths) {
      const tab = shown();
      if (!tab) return;
      clearErrors();
      try {
        if (action === 'discard') {
          const workspace = { id: tab.workspaceId, rootPath: tab.root };
          await discardFiles(kit, workspace, paths, () => void get().refreshGitTab(true));
        } else
          await runForEach(
            paths.map((path) => ({ path })),
            (p) => bridge[FILE_CALLS[action]](tab.root, p, tab.workspaceId),
          );
      } catch (e) {
        patch(null, { panelError: failureText(e) });
      }
      await get().refreshGitPanel(tab.workspaceId);
      touch(tab.workspaceId);
    },

    async commitGitTab(stageAll, onCommitted) {
      const tab = shown();
      if (!tab) return;
      clearErrors();
      await get().commitGitChanges(tab.workspaceId, { stageAll });
      if (!get().gitCommitErrorByWorkspace[tab.workspaceId]) {
        onCommitted();
        await reloadLog(tab.workspaceId, tab.root);
      }
    },

    async pushGitTab() {
      const tab = shown();
      if (!tab) return;
      patch(null, { pushing: true });
      clearErrors();
      try {
        await bridge.pushGit(tab.root, null, null, undefined, tab.workspaceId);
        await refresh(tab, false);
      } catch (e) {
        const text = failureText(e);
        patch(null, { pushError: text, panelError: text });
      } finally {
        patch(null, { pushing: false });
      }
    },
  };
}
