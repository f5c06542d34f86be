import { useEffect } from 'react';
import { pageStore, usePageStore } from '../../../lib/store/store';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { ChangesPane, rootFolderName, useChangesView } from '../../../components/GitPanel/ChangesPane';
import { DiffDialog } from '../../../components/GitPanel/DiffDialog';
import { RemoteWaitStop } from '../../../components/RemoteWaitStop';

const COMMIT_COLLAPSED_KEY = 'workspace_right_panel_git_commit_collapsed';
const DIFF_STYLE_KEY = 'workspace_right_panel_git_diff_style';
const DIFF_VIEW = 'right-panel';

const git = () => pageStore.store.getState();

export function GitTab({ workspace }: { workspace: WorkspaceRecord }) {
  const wsId = workspace.id;
  const root = workspace.rootPath;
  const panel = usePageStore((s) => s.gitPanelsByWorkspace[wsId]);
  const message = usePageStore((s) => s.gitCommitMessageByWorkspace[wsId] ?? '');
  const committing = usePageStore((s) => s.gitCommitLoadingByWorkspace[wsId] === true);
  const commitError = usePageStore((s) => s.gitCommitErrorByWorkspace[wsId] ?? null);
  const stored = usePageStore((s) => s.gitTab);
  const tab = stored?.workspaceId === wsId ? stored : null;
  const dialog = usePageStore((s) => s.gitDiffs[DIFF_VIEW] ?? null);
  const changes = useChangesView({ collapsed: COMMIT_COLLAPSED_KEY, style: DIFF_STYLE_KEY });
  const panelError = tab?.panelError ?? null;

  useEffect(() => {
    // Another workspace starts from a clean panel.
    git().closeGitDiff(DIFF_VIEW);
    changes.setActiveKey(null);
    changes.setCollapsedFolders(new Set());
    git().showGitTab(workspace);
    // The workspace id decides; its other fields do not start a refresh.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wsId]);

  useEffect(() => () => git().closeGitDiff(DIFF_VIEW), []);

  if (!panel) {
    return (
      <div className="p-3 text-xs text-gray-600" data-panel-view="git">
        {panelError ? (
          <p role="alert" className="text-red-700">
            {panelError}
          </p>
        ) : (
          <>
            Loading changes...
            <RemoteWaitStop workspace={workspace} waiting />
          </>
        )}
      </div>
    );
  }
  const staged = panel.stagedFiles;
  const unstaged = panel.unstagedFiles;
  const ahead = Number(tab?.log?.ahead ?? 0);
  const paths = (files: { path: string }[]) => files.map((f) => f.path);

  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-auto p-2" data-panel-view="git">
      <ChangesPane
        changes={changes}
        staged={staged}
        unstaged={unstaged}
        rootName={rootFolderName(root, workspace.name)}
        ahead={ahead}
        refreshing={tab?.refreshing ?? false}
        onRefresh={() => void git().refreshGitTab(false)}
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
          onMessage: (text) => git().setGitCommitMessage(wsId, text),
          committing,
          error: commitError,
          onCommit: () =>
            void git().commitGitTab(staged.length === 0 && unstaged.length > 0, () =>
              changes.setActiveKey(null),
            ),
        }}
        push={{
          pushing: tab?.pushing ?? false,
          error: tab?.pushError ?? null,
          onPush: () => void git().pushGitTab(),
        }}
        onOpen={(f) => void git().openWorktreeDiff(DIFF_VIEW, root, wsId, f)}
        onStage={(f) => void git().runGitTabFile('stage', f.path)}
        onUnstage={(f) => void git().runGitTabFile('unstage', f.path)}
        onDiscard={(f) => void git().runGitTabFile('discard', f.path)}
        onStageAll={() => void git().runGitTabFiles('stage', paths(unstaged))}
        onUnstageAll={() => void git().runGitTabFiles('unstage', paths(staged))}
        onDiscardAll={() => void git().runGitTabFiles('discard', paths(unstaged))}
      />
      {dialog && (
        <DiffDialog
          state={dialog}
          style={changes.diffStyle}
          onStyleChange={changes.setDiffStyle}
          onClose={() => git().closeGitDiff(DIFF_VIEW)}
        />
      )}
    </div>
  );
}
