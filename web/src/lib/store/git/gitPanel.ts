// The git slice's actions: each workspace's git panel, loaded one refresh at a time, its file
// actions and commit form, and the git workbench flag.

import type { GitPanelData } from '../../bridge/contract.gen';
import { createRefreshLanes } from '../../requests/refreshLanes';
import { sameRootPath } from '../records';
import { errorObjectMessage, failureOr, without, type StoreKit } from '../storeKit';
import { discardFiles } from './discards';
import type { GitPanelActions } from './state';

export const STAGE_FAILED = 'Failed to stage file.';
export const UNSTAGE_FAILED = 'Failed to unstage file.';
export const DISCARD_FAILED = 'Failed to discard file changes.';
export const COMMIT_FAILED = 'Failed to commit changes.';
export const COMMIT_MESSAGE_EMPTY = 'Commit message cannot be empty.';
export const GIT_STATUS_UNANSWERED = 'git status 没有给出答复。';

type FileAction = 'stageGitFile' | 'unstageGitFile';

/** The files `git status` lists: a path staged and changed again counts once. */
export function changedFileCount(panel: GitPanelData): number {
  const paths = new Set<string>();
  for (const list of [panel.stagedFiles, panel.unstagedFiles]) for (const file of list) paths.add(file.path);
  return paths.size;
}

export function createGitPanelActions(kit: StoreKit): GitPanelActions {
  const { bridge, get, set } = kit;
  const panelLanes = createRefreshLanes();
  // The work trees the native side was asked to watch, once each.
  const watched = new Set<string>();

  const setError = (workspaceId: string, text: string | null) =>
    set((s) => ({ gitCommitErrorByWorkspace: { ...s.gitCommitErrorByWorkspace, [workspaceId]: text } }));

  const fileAction = (name: FileAction, fallback: string) => async (workspaceId: string, path: string) => {
    const workspace = get().workspaces.find((w) => w.id === workspaceId);
    if (!workspace) return;
    setError(workspaceId, null);
    try {
      await bridge[name](workspace.rootPath, path, workspaceId);
      await get().refreshGitPanel(workspaceId);
    } catch (error) {
      // git's own words (a hook's among them); the fixed text only when it gave none.
      setError(workspaceId, failureOr(error, fallback));
    }
  };

  return {
    applyGitPanel(workspaceId, panel) {
      set((s) => {
        const branch = typeof panel.branch === 'string' ? panel.branch : '';
        // The project list's counts are the panel's, as fresh as its last read.
        const listed = Array.isArray(panel.stagedFiles) && Array.isArray(panel.unstagedFiles);
        const dirtyFiles = listed && panel.isGitRepo !== false ? changedFileCount(panel) : null;
        const workspaces = s.workspaces.map((w) =>
          w.id === workspaceId
            ? { ...w, ...(branch ? { branch } : {}), ...(dirtyFiles === null ? {} : { dirtyFiles }) }
            : w,
        );
        return {
          gitPanelsByWorkspace: { ...s.gitPanelsByWorkspace, [workspaceId]: panel },
          gitPanelFailureByWorkspace: without(s.gitPanelFailureByWorkspace, workspaceId),
          workspaces,
          appState: kit.reproject(s, { workspaces }),
        };
      });
    },

    loadGitPanel(workspaceId, rootPath) {
      if (!watched.has(workspaceId)) {
        watched.add(workspaceId);
        // Without a watch the panels still refresh after the page's own git actions, but no longer
        // by themselves: the user is told why.
        void Promise.resolve(bridge.watchWorkTree(rootPath, workspaceId)).catch((e) =>
          get().tellFailure('工作区的变更不会自动刷新', e),
        );
      }
      return panelLanes(workspaceId, async () => {
        try {
          // Kept under its own workspace, whichever one is shown by then.
          get().applyGitPanel(workspaceId, await bridge.getGitPanel(rootPath, workspaceId));
        } catch (error) {
          // The previous panel stays to be read, but its counts are no longer known to be true.
          const why = failureOr(error, GIT_STATUS_UNANSWERED);
          set((s) => ({
            gitPanelFailureByWorkspace: { ...s.gitPanelFailureByWorkspace, [workspaceId]: why },
          }));
        }
      });
    },

    async refreshGitPanel(workspaceId) {
      const s = get();
      const id =
        workspaceId ?? s.terminalTabs.find((t) => t.id === s.activeTerminalTabId)?.workspaceId ?? null;
      const ws = s.workspaces.find((w) => w.id === id);
      if (ws) await get().loadGitPanel(ws.id, ws.rootPath);
    },

    async followWorkTree(projectRoot) {
      const s = get();
      const changed = s.workspaces.filter((w) => sameRootPath(w.rootPath, projectRoot));
      await Promise.all(
        changed.map(async (w) => {
          if (s.gitTab?.workspaceId === w.id) await get().refreshGitTab(true);
          else await get().loadGitPanel(w.id, w.rootPath);
          if (get().gitWorkbench?.workspaceId === w.id) await get().loadWorkbenchPanel();
        }),
      );
    },

    setGitCommitMessage(workspaceId, text) {
      set((s) => ({
        gitCommitMessageByWorkspace: { ...s.gitCommitMessageByWorkspace, [workspaceId]: text },
        gitCommitErrorByWorkspace: { ...s.gitCommitErrorByWorkspace, [workspaceId]: null },
      }));
    },

    stageGitFile: fileAction('stageGitFile', STAGE_FAILED),
    unstageGitFile: fileAction('unstageGitFile', UNSTAGE_FAILED),
    async discardGitFile(workspaceId, path) {
      const workspace = get().workspaces.find((w) => w.id === workspaceId);
      if (!workspace) return;
      setError(workspaceId, null);
      const refresh = () => void get().refreshGitPanel(workspaceId);
      try {
        await discardFiles(kit, workspace, [path], refresh);
        await get().refreshGitPanel(workspaceId);
      } catch (error) {
        setError(workspaceId, errorObjectMessage(error, DISCARD_FAILED));
      }
    },

    async commitGitChanges(workspaceId, options) {
      const workspace = get().workspaces.find((w) => w.id === workspaceId);
      if (!workspace) return;
      const message = (get().gitCommitMessageByWorkspace[workspaceId] ?? '').trim();
      if (!message) {
        setError(workspaceId, COMMIT_MESSAGE_EMPTY);
        return;
      }
      const setLoading = (loading: boolean) =>
        set((s) => ({
          gitCommitLoadingByWorkspace: { ...s.gitCommitLoadingByWorkspace, [workspaceId]: loading },
        }));
      setLoading(true);
      setError(workspaceId, null);
      try {
        await bridge.commitGitChanges(
          workspace.rootPath,
          message,
          { stageAll: options?.stageAll ?? false },
          workspaceId,
        );
        set((s) => ({
          gitCommitMessageByWorkspace: { ...s.gitCommitMessageByWorkspace, [workspaceId]: '' },
        }));
        await get().refreshGitPanel(workspaceId);
      } catch (error) {
        setError(workspaceId, failureOr(error, COMMIT_FAILED));
      } finally {
        setLoading(false);
      }
    },

    openGitWorkbench() {
      set({ gitWorkbenchOpen: true });
    },

    closeGitWorkbench() {
      set({ gitWorkbenchOpen: false });
    },
  };
}
