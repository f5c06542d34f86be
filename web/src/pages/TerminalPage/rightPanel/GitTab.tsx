import { useCallback, useEffect, useRef, useState } from 'react';
import { bridge } from '../../../lib/bridge';
import type { GitLogResponse } from '../../../lib/bridge/contract.gen';
import { createRefreshLanes } from '../../../lib/store/gitPanel';
import { pageStore, usePageStore } from '../../../lib/store/store';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { failureText } from '../../../lib/store/storeKit';
import { gitFiles, type GitFileStatus } from '../../../components/GitPanel/ChangeList';
import { ChangesPane, rootFolderName, useChangesView } from '../../../components/GitPanel/ChangesPane';
import { DiffDialog } from '../../../components/GitPanel/DiffDialog';

const COMMIT_COLLAPSED_KEY = 'workspace_right_panel_git_commit_collapsed';
const DIFF_STYLE_KEY = 'workspace_right_panel_git_diff_style';
const SSH_FRESH_MS = 30000;
const DIFF_VIEW = 'right-panel';

// Shared by every Git tab until the page reloads.
const logCache = new Map<string, GitLogResponse>();
const refreshedAt = new Map<string, number>();
const overviewLanes = createRefreshLanes();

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
  files: GitFileStatus[],
  call: (path: string) => Promise<unknown>,
): Promise<void> {
  for (const f of files) await call(f.path);
}

export function GitTab({ workspace }: { workspace: WorkspaceRecord }) {
  const wsId = workspace.id;
  const root = workspace.rootPath;
  const panel = usePageStore((s) => s.gitPanelsByWorkspace[wsId]);
  const message = usePageStore((s) => s.gitCommitMessageByWorkspace[wsId] ?? '');
  const committing = usePageStore((s) => s.gitCommitLoadingByWorkspace[wsId] === true);
  const commitError = usePageStore((s) => s.gitCommitErrorByWorkspace[wsId] ?? null);
  const actions = pageStore.store.getState();
  const changes = useChangesView({ collapsed: COMMIT_COLLAPSED_KEY, style: DIFF_STYLE_KEY });
  const dialog = usePageStore((s) => s.gitDiffs[DIFF_VIEW] ?? null);
  const [pushError, setPushError] = useState<string | null>(null);
  const [panelError, setPanelError] = useState<string | null>(null);
  const [log, setLog] = useState<GitLogResponse | null>(() => logCache.get(wsId) ?? null);
  const [refreshing, setRefreshing] = useState(false);
  const [pushing, setPushing] = useState(false);

  const touch = () => refreshedAt.set(wsId, Date.now());
  const clearErrors = () => {
    setPushError(null);
    setPanelError(null);
  };

  // The workspace on view: an answer for one the user has left goes to that workspace's own
  // entries and caches, never to the view of the one shown now.
  const shown = useRef(wsId);
  useEffect(() => {
    shown.current = wsId;
  }, [wsId]);

  const refresh = useCallback(
    async (silent: boolean) => {
      const onView = () => shown.current === wsId;
      if (!silent) setRefreshing(true);
      setPanelError(null);
      await overviewLanes(wsId, async () => {
        try {
          const overview = await bridge.getGitOverview(root, wsId);
          if (overview.panel && typeof overview.panel === 'object')
            pageStore.store.getState().applyGitPanel(wsId, overview.panel);
          const nextLog = overview.log ?? null;
          if (nextLog) logCache.set(wsId, nextLog);
          refreshedAt.set(wsId, Date.now());
          if (onView()) setLog(nextLog);
        } catch (e) {
          if (onView()) setPanelError(failureText(e));
        }
      });
      if (!silent && onView()) setRefreshing(false);
    },
    [root, wsId],
  );

  useEffect(() => {
    pageStore.store.getState().closeGitDiff(DIFF_VIEW);
    changes.setActiveKey(null);
    changes.setCollapsedFolders(new Set());
    // eslint-disable-next-line react-hooks/set-state-in-effect -- another workspace starts from a clean panel
    setPushError(null);
    setPanelError(null);
    setRefreshing(false);
    const cached = logCache.get(wsId) ?? null;
    setLog(cached);
    const hasData = !!pageStore.store.getState().gitPanelsByWorkspace[wsId] || !!cached;
    const how = openingRefresh(workspace, hasData, refreshedAt.get(wsId), Date.now());
    if (how !== 'none') void refresh(how === 'silent');
    // The workspace id decides; its other fields do not start a refresh.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wsId, refresh]);

  useEffect(() => () => pageStore.store.getState().closeGitDiff(DIFF_VIEW), []);

  const reloadLog = async () => {
    try {
      const next = await bridge.getGitLog(root, wsId);
      logCache.set(wsId, next);
      touch();
      if (shown.current === wsId) setLog(next);
    } catch {
      if (shown.current === wsId) setLog(logCache.get(wsId) ?? null);
    }
  };

  if (!panel) {
    return (
      <div className="p-3 text-xs text-gray-600" data-panel-view="git">
        {panelError ? (
          <p role="alert" className="text-red-700">
            {panelError}
          </p>
        ) : (
          'Loading changes...'
        )}
      </div>
    );
  }
  const staged = gitFiles(panel.stagedFiles);
  const unstaged = gitFiles(panel.unstagedFiles);
  const ahead = Number(log?.ahead ?? 0);

  const eachFile = async (files: GitFileStatus[], call: (path: string) => Promise<unknown>) => {
    clearErrors();
    try {
      await runForEach(files, call);
    } catch (e) {
      setPanelError(failureText(e));
    }
    await actions.refreshGitPanel(wsId);
    touch();
  };

  const commit = async () => {
    clearErrors();
    await actions.commitGitChanges(wsId, { stageAll: staged.length === 0 && unstaged.length > 0 });
    if (!pageStore.store.getState().gitCommitErrorByWorkspace[wsId]) {
      changes.setActiveKey(null);
      await reloadLog();
    }
  };

  const push = async () => {
    setPushing(true);
    clearErrors();
    try {
      await bridge.pushGit(root, null, null, undefined, wsId);
      await refresh(false);
    } catch (e) {
      const text = failureText(e);
      setPushError(text);
      setPanelError(text);
    } finally {
      setPushing(false);
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-auto p-2" data-panel-view="git">
      <ChangesPane
        changes={changes}
        staged={staged}
        unstaged={unstaged}
        rootName={rootFolderName(root, workspace.name)}
        ahead={ahead}
        refreshing={refreshing}
        onRefresh={() => void refresh(false)}
        notice={
          panelError && (
            <p role="alert" className="mt-1 text-xs text-red-700">
              {panelError}
            </p>
          )
        }
        placeholder={panel.isGitRepo === false ? 'This workspace is not a Git repository.' : null}
        loaded
        commit={{
          message,
          onMessage: (text) => actions.setGitCommitMessage(wsId, text),
          committing,
          error: commitError,
          onCommit: () => void commit(),
        }}
        push={{ pushing, error: pushError, onPush: () => void push() }}
        onOpen={(f) => void actions.openWorktreeDiff(DIFF_VIEW, root, wsId, f)}
        onStage={(f) => {
          clearErrors();
          void actions.stageGitFile(wsId, f.path).then(touch);
        }}
        onUnstage={(f) => {
          clearErrors();
          void actions.unstageGitFile(wsId, f.path).then(touch);
        }}
        onDiscard={(f) => {
          clearErrors();
          void actions.discardGitFile(wsId, f.path).then(touch);
        }}
        onStageAll={() => void eachFile(unstaged, (p) => bridge.stageGitFile(root, p, wsId))}
        onUnstageAll={() => void eachFile(staged, (p) => bridge.unstageGitFile(root, p, wsId))}
        onDiscardAll={() => void eachFile(unstaged, (p) => bridge.discardGitFile(root, p, wsId))}
      />
      {dialog && (
        <DiffDialog
          state={dialog}
          style={changes.diffStyle}
          onStyleChange={changes.setDiffStyle}
          onClose={() => actions.closeGitDiff(DIFF_VIEW)}
        />
      )}
    </div>
  );
}
