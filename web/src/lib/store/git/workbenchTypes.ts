// The git workbench's server data as the store keeps it: one workbench shown at a time, its
// answers read into the shapes the views draw, and the diff dialogs of the git views.

import type { GitCommitDetails, GitCommitFileChange, GitPanelData } from '../../bridge/contract.gen';

export interface BranchItem {
  name: string;
  isCurrent: boolean;
  isRemote: boolean;
  remote: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
}

export interface BranchFacts {
  local: BranchItem[];
  remote: BranchItem[];
  current: string | null;
}

export interface HistoryCommit {
  sha: string;
  shortSha: string;
  summary: string;
  author: string;
  timestamp: number;
  refs: string[];
}

export interface HistoryPages {
  /** The workbench the pages were read for. */
  key: string;
  /** Counts the first pages read; a later page keeps it. */
  firstPage: number;
  snapshotId: string | null;
  total: number;
  hasMore: boolean;
  commits: HistoryCommit[];
}

export interface PushPreview {
  loading: boolean;
  error: string | null;
  targetFound: boolean;
  hasMore: boolean;
  commits: Omit<HistoryCommit, 'refs'>[];
}

export interface PushCommitDetails {
  sha: string;
  details: GitCommitDetails | null;
  error: string | null;
}

export type WorkbenchWork =
  | 'panel'
  | 'branches'
  | 'history'
  | 'details'
  | 'commit'
  | 'push'
  | 'pull'
  | 'sync'
  | 'fetch'
  | 'refresh'
  | 'branchOp';
export type WorkbenchFailure = 'panel' | 'branches' | 'history' | 'details' | 'commit' | 'push' | 'operation';

export interface GitWorkbenchData {
  key: string;
  root: string;
  workspaceId: string;
  ssh: boolean;
  panel: GitPanelData | null;
  branches: BranchFacts | null;
  history: HistoryPages | null;
  details: GitCommitDetails | null;
  /** Moves when the history should be read again from its first page. */
  historyTick: number;
  busy: Partial<Record<WorkbenchWork, boolean>>;
  errors: Partial<Record<WorkbenchFailure, string | null>>;
  pushPreview: PushPreview;
  pushDetails: PushCommitDetails | null;
}

export interface DiffFile {
  path: string;
  status: string;
  additions: number;
  deletions: number;
}

export interface DiffDialogState {
  source: 'worktree' | 'commit';
  file: DiffFile;
  diff: { diff?: string; isBinary?: boolean; tooLarge?: boolean } | null;
  loading: boolean;
  error: string | null;
}

export type BranchOperation =
  | { kind: 'create'; name: string; source: string | null; checkout: boolean }
  | { kind: 'rename'; from: string; to: string }
  | { kind: 'delete'; name: string }
  | { kind: 'merge'; source: string };

export type WorktreeFileAction = 'stage' | 'unstage' | 'discard';

export interface PushRequest {
  remote: string;
  target: string;
  pushTags: boolean;
  noVerify: boolean;
  forceWithLease: boolean;
  pushToGerrit: boolean;
  topic: string | null;
  reviewers: string | null;
  cc: string | null;
}

export interface GitWorkbenchState {
  gitWorkbench: GitWorkbenchData | null;
  /** The open diff dialog of each git view. */
  gitDiffs: Record<string, DiffDialogState>;
}

export interface GitWorkbenchTarget {
  root: string;
  workspaceId: string;
  ssh: boolean;
}

export interface GitWorkbenchActions {
  /** Shows a fresh workbench; answers still due for an earlier one are dropped. Returns its session. */
  startGitWorkbench(target: GitWorkbenchTarget): number;
  endGitWorkbench(session: number): void;
  loadWorkbenchPanel(): Promise<void>;
  loadWorkbenchBranches(force: boolean): Promise<void>;
  /**
   * A page of the branch's history (`null`: HEAD's). `quiet`: a failure shows nothing, for the
   * read made before the branches are known.
   */
  loadWorkbenchHistory(
    branch: string | null,
    query: string,
    offset: number,
    force: boolean,
    quiet?: boolean,
  ): Promise<void>;
  /** The details of a commit of the history, or none. */
  loadWorkbenchDetails(sha: string | null): Promise<void>;
  refreshWorkbench(): Promise<void>;
  runWorktreeFiles(action: WorktreeFileAction, paths: string[]): Promise<void>;
  /** `onCommitted` runs once git took the commit, before the workbench reads itself again. */
  commitWorkbench(message: string, stageAll: boolean, onCommitted: () => void): Promise<void>;
  quickPushWorkbench(): Promise<void>;
  runBranchOperation(operation: BranchOperation, onDone: () => void): Promise<void>;
  /** True when the pull went through. */
  pullWorkbench(remote: string, branch: string, option: string | null): Promise<boolean>;
  pushWorkbench(request: PushRequest): Promise<void>;
  syncWorkbench(remote: string, branch: string): Promise<void>;
  fetchWorkbench(): Promise<void>;
  /** Ends the fetch, pull, push or sync that runs; it then fails as cancelled. */
  cancelWorkbenchRemote(): Promise<void>;
  loadPushPreview(remote: string, branch: string, limit: number): Promise<void>;
  /** An answer still due for the preview is dropped; `reset` also empties it. */
  dropPushPreview(reset: boolean): void;
  loadPushCommitDetails(sha: string): Promise<void>;
  dropPushCommitDetails(): void;
  openWorktreeDiff(view: string, root: string, workspaceId: string, file: DiffFile): Promise<void>;
  showCommitFileDiff(view: string, file: GitCommitFileChange): void;
  closeGitDiff(view: string): void;
}
