import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { afterRest } from '../../lib/requests/afterRest';
import type { GitCommitDetails } from '../../lib/bridge/contract.gen';
import { commitFileKey } from '../../lib/store/git/answers';
import { freshWorkbench, workbenchKey } from '../../lib/store/git/workbenchSession';
import { HISTORY_PAGE_SIZE } from '../../lib/store/git/historyPage';
import type { BranchFacts, HistoryCommit } from '../../lib/store/git/workbenchTypes';
import { pageStore, usePageStore } from '../../lib/store/store';
import type { WorkspaceRecord } from '../../lib/store/records';
import { RemoteWaitStop } from '../RemoteWaitStop';
import { BranchesPane, type BranchDialogKind } from './BranchesPane';
import type { GitFileStatus } from './ChangeList';
import { ChangesPane, rootFolderName, useChangesView } from './ChangesPane';
import { ColumnResizer, useColumnWidths } from './ColumnResizer';
import { CommitDetailsPane } from './CommitDetailsPane';
import { CommitsPane } from './CommitsPane';
import { DiffDialog } from './DiffDialog';
import { WorkbenchDialogs } from './WorkbenchDialogs';
import type { RemoteKind } from './remoteDialogProps';
import { WorkbenchHeader } from './WorkbenchHeader';
import { changeStats, type RepoFacts } from './workbenchModel';
import { openWorkbench } from './workbenchStart';

const COLLAPSED_KEY = 'desktop_settings_git_commit_collapsed';
const STYLE_KEY = 'desktop_settings_git_diff_style';
const DIFF_VIEW = 'workbench';
const NO_FILES: GitFileStatus[] = [];
const NO_COMMITS: HistoryCommit[] = [];

const git = () => pageStore.store.getState();

/** The first place at or after `from` that holds no loaded commit. */
const firstGap = (commits: (HistoryCommit | undefined)[], from = 0) => {
  for (let i = from; i < commits.length; i += 1) if (!commits[i]) return i;
  return commits.length;
};

/** What the shown history was read for; `branch` null is HEAD, read before the branches are known. */
interface HistoryAsk {
  branch: string | null;
  query: string;
  tick: number;
}

const pathsOf = (list: GitFileStatus[]) => list.map((f) => f.path);

/** A branch chosen on one answer of the branch list. */
type BranchPick = { on: BranchFacts | null; name: string | null };
const NO_BRANCH_PICK: BranchPick = { on: null, name: null };

/** The branch a fresh branch list selects: the current one, else the first. */
const firstBranch = (b: BranchFacts | null) =>
  b ? (b.current ?? b.local[0]?.name ?? b.remote[0]?.name ?? null) : null;

/** One workspace's workbench: changes, branches, history and a commit's details side by side. */
export function Workbench({
  workspace,
  offered,
  onChoose,
}: {
  workspace: WorkspaceRecord;
  offered: WorkspaceRecord[];
  onChoose(id: string): void;
}) {
  const root = workspace.rootPath;
  const wsId = workspace.id;
  const ssh = workspace.locationKind === 'ssh';
  const key = workbenchKey({ root, workspaceId: wsId });
  const stored = usePageStore((s) => s.gitWorkbench);
  const empty = useMemo(() => freshWorkbench({ root, workspaceId: wsId, ssh }), [root, wsId, ssh]);
  const data = stored && stored.key === key ? stored : empty;
  const { panel, branches, history, details, busy, errors } = data;
  const diff = usePageStore((s) => s.gitDiffs[DIFF_VIEW] ?? null);
  const changes = useChangesView({ collapsed: COLLAPSED_KEY, style: STYLE_KEY });
  const grid = useRef<HTMLDivElement>(null);
  const { widths, resizing } = useColumnWidths(grid);
  const [commitSearch, setCommitSearch] = useState('');
  const [message, setMessage] = useState('');
  const [remoteDialog, setRemoteDialog] = useState<RemoteKind | null>(null);
  const [branchDialog, setBranchDialog] = useState<BranchDialogKind | null>(null);
  // A choice holds for the answer it was made on; a new answer selects afresh.
  const [branchPick, setBranchPick] = useState<BranchPick>(NO_BRANCH_PICK);
  const [commitPick, setCommitPick] = useState<{ page: number; sha: string } | null>(null);
  const [filePick, setFilePick] = useState<{ on: GitCommitDetails; key: string } | null>(null);
  const selectedBranch = branchPick.on === branches ? branchPick.name : firstBranch(branches);
  const selectedCommit =
    history && commitPick?.page === history.firstPage ? commitPick.sha : (history?.commits[0]?.sha ?? null);
  const firstFile = details?.files[0];
  const activeCommitFile =
    details && filePick?.on === details ? filePick.key : firstFile ? commitFileKey(firstFile) : null;

  const asked = useRef<HistoryAsk | null>(null);
  useEffect(() => {
    // HEAD's history is what the page shows first.
    asked.current = { branch: null, query: '', tick: 0 };
    return openWorkbench({ root, workspaceId: wsId, ssh }, DIFF_VIEW);
  }, [root, wsId, ssh]);

  // The first page follows the branch and the search, debounced. The current branch's history is
  // HEAD's, which is read already.
  const current = branches?.current ?? null;
  useEffect(() => {
    if (!selectedBranch) return;
    const ask = asked.current;
    const same =
      !!ask &&
      ask.query === commitSearch &&
      ask.tick === data.historyTick &&
      (ask.branch === selectedBranch || (ask.branch === null && selectedBranch === current));
    if (same) return;
    return afterRest(
      () => {
        asked.current = { branch: selectedBranch, query: commitSearch, tick: data.historyTick };
        void git().loadWorkbenchHistory(selectedBranch, commitSearch, 0, false);
      },
      ssh ? 360 : 180,
    );
  }, [selectedBranch, current, commitSearch, ssh, data.historyTick]);

  // Details of the selected commit.
  useEffect(() => {
    const known = !!history && !!selectedCommit && history.commits.some((c) => c.sha === selectedCommit);
    void git().loadWorkbenchDetails(known ? selectedCommit : null);
  }, [selectedCommit, history]);

  const local = branches?.local ?? [];
  const currentItem = local.find((b) => b.name === current);
  const facts: RepoFacts = {
    local,
    remote: branches?.remote ?? [],
    current,
    upstream: currentItem?.upstream ?? null,
  };
  const staged = panel?.stagedFiles ?? NO_FILES;
  const unstaged = panel?.unstagedFiles ?? NO_FILES;
  const stats = useMemo(() => changeStats(staged, unstaged), [staged, unstaged]);
  const rootName = rootFolderName(root, workspace.name);
  const branchLabel = current || String(panel?.branch ?? '') || workspace.branch || workspace.name || 'HEAD';
  const anyBusy = (['branchOp', 'push', 'pull', 'sync', 'fetch', 'refresh'] as const).some((k) => busy[k]);
  const files = (action: 'stage' | 'unstage' | 'discard', list: GitFileStatus[]) =>
    void git().runWorktreeFiles(action, pathsOf(list));

  const loaded = history ? firstGap(history.commits) : 0;
  // The list draws every loaded commit, so only the server's further pages are more to load.
  const canLoadMore = loaded > 0 && history?.hasMore === true;
  // Later pages are read for what the first one was.
  const page = useCallback((offset: number) => {
    const ask = asked.current;
    if (ask) void git().loadWorkbenchHistory(ask.branch, ask.query, offset, false);
  }, []);
  const loadMore = () => page(loaded);
  // A row scrolled into view that is not loaded yet brings its page, one page at a time.
  const onNeed = useCallback(
    (index: number) => {
      if (!git().gitWorkbench?.busy.history) page(index - (index % HISTORY_PAGE_SIZE));
    },
    [page],
  );

  const resizer = (label: string, index: number, min: number) => (
    <ColumnResizer label={label} index={index} value={widths[index]} min={min} {...resizing} />
  );

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <WorkbenchHeader
        root={root}
        workspaceId={wsId}
        offered={offered}
        onChoose={onChoose}
        branchLabel={branchLabel}
        stats={stats}
        commitCount={busy.history && !history ? null : (history?.total ?? 0)}
        chipsEnabled={!!root && panel?.isGitRepo === true && !anyBusy}
        running={busy}
        onRemote={setRemoteDialog}
        onRefresh={() => void git().refreshWorkbench()}
      />
      {/* A host that keeps the drawer's reads waiting can be stopped. */}
      <div className="flex justify-end px-3">
        <RemoteWaitStop
          workspace={workspace}
          waiting={!!(busy.panel || busy.branches || busy.history || busy.details)}
        />
      </div>
      {errors.operation && (
        <p role="alert" className="border-b border-red-200 bg-red-50 px-3 py-1 text-xs text-red-800">
          {errors.operation}
        </p>
      )}
      <div className="min-h-0 flex-1 overflow-auto">
        <div
          ref={grid}
          className="grid h-full min-h-0"
          style={{
            gridTemplateColumns: `${widths[0]}px 8px ${widths[1]}px 8px ${widths[2]}px 8px minmax(260px, 1fr)`,
            minWidth: widths[0] + widths[1] + widths[2] + 260 + 24,
          }}
        >
          <section aria-label="变更" className="min-h-0 overflow-auto p-2">
            <ChangesPane
              changes={changes}
              staged={staged}
              unstaged={unstaged}
              rootName={rootName}
              ahead={currentItem?.ahead ?? 0}
              refreshing={!!busy.refresh || !!busy.panel}
              onRefresh={() => void git().refreshWorkbench()}
              notice={errors.panel && <p className="mt-1 text-xs text-red-700">{errors.panel}</p>}
              placeholder={busy.panel && !panel ? 'Loading changes...' : null}
              loaded={!!panel}
              commit={{
                message,
                onMessage: setMessage,
                committing: !!busy.commit,
                error: errors.commit ?? null,
                onCommit: () =>
                  void git().commitWorkbench(message, staged.length === 0 && unstaged.length > 0, () => {
                    setMessage('');
                    changes.setActiveKey(null);
                  }),
              }}
              push={{
                pushing: !!busy.push,
                error: errors.push ?? null,
                onPush: () => void git().quickPushWorkbench(),
              }}
              onOpen={(f) => void git().openWorktreeDiff(DIFF_VIEW, root, wsId, f)}
              onStage={(f) => files('stage', [f])}
              onUnstage={(f) => files('unstage', [f])}
              onDiscard={(f) => files('discard', [f])}
              onStageAll={() => files('stage', unstaged)}
              onUnstageAll={() => files('unstage', staged)}
              onDiscardAll={() => files('discard', unstaged)}
            />
          </section>
          {resizer('Resize changes and branches', 0, 170)}
          <BranchesPane
            branches={branches}
            loading={!!busy.branches && !branches}
            error={errors.branches}
            selected={selectedBranch}
            onSelect={(name) => setBranchPick({ on: branches, name })}
            onOpenDialog={setBranchDialog}
          />
          {resizer('Resize branches and commits', 1, 220)}
          <CommitsPane
            search={commitSearch}
            onSearch={setCommitSearch}
            error={errors.history}
            loading={!!busy.history}
            empty={!!history && history.commits.length === 0}
            commits={history?.commits ?? NO_COMMITS}
            rows={history?.total ?? 0}
            onNeed={onNeed}
            selected={selectedCommit}
            onSelect={(sha) => history && setCommitPick({ page: history.firstPage, sha })}
            canLoadMore={canLoadMore}
            onLoadMore={loadMore}
          />
          {resizer('Resize commits and details', 2, 260)}
          <CommitDetailsPane
            details={details}
            loading={!!busy.details}
            error={errors.details}
            activeFile={activeCommitFile}
            onOpenFile={(f) => {
              if (details) setFilePick({ on: details, key: commitFileKey(f) });
              git().showCommitFileDiff(DIFF_VIEW, f);
            }}
          />
        </div>
      </div>
      {diff && (
        <DiffDialog
          state={diff}
          style={changes.diffStyle}
          onStyleChange={changes.setDiffStyle}
          onClose={() => git().closeGitDiff(DIFF_VIEW)}
        />
      )}
      <WorkbenchDialogs
        remote={remoteDialog}
        facts={facts}
        branchLabel={branchLabel}
        rootName={rootName}
        onCloseRemote={() => setRemoteDialog(null)}
        onOpenCommitFile={(f) => git().showCommitFileDiff(DIFF_VIEW, f)}
        branch={branchDialog}
        selectedBranch={selectedBranch}
        current={current}
        branchBusy={!!busy.branchOp}
        onCloseBranch={() => setBranchDialog(null)}
        onRunBranch={(op) => void git().runBranchOperation(op, () => setBranchDialog(null))}
      />
    </div>
  );
}
