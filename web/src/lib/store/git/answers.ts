// The git answers read into the workbench's shapes, tolerating missing or odd fields.

import type {
  GitBranchListItem,
  GitBranchListResponse,
  GitCommitDetails,
  GitCommitFileChange,
  GitHistoryCommit,
  GitHistoryResponse,
  GitPushPreviewResponse,
} from '../../bridge/contract.gen';
import type { BranchFacts, BranchItem, DiffDialogState, HistoryCommit, PushPreview } from './workbenchTypes';

const list = <T>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);

const toBranch = (b: Partial<GitBranchListItem>): BranchItem => ({
  name: String(b.name ?? ''),
  isCurrent: b.isCurrent === true,
  isRemote: b.isRemote === true,
  remote: typeof b.remote === 'string' ? b.remote : null,
  upstream: typeof b.upstream === 'string' ? b.upstream : null,
  ahead: Number(b.ahead ?? 0),
  behind: Number(b.behind ?? 0),
});

export function branchFacts(answer: Partial<GitBranchListResponse>): BranchFacts {
  return {
    local: list(answer.localBranches).map(toBranch),
    remote: list(answer.remoteBranches).map(toBranch),
    current: typeof answer.currentBranch === 'string' ? answer.currentBranch : null,
  };
}

const toCommit = (c: Partial<GitHistoryCommit>): HistoryCommit => ({
  sha: String(c.sha ?? ''),
  shortSha: String(c.shortSha ?? ''),
  summary: String(c.summary ?? ''),
  author: String(c.author ?? ''),
  timestamp: Number(c.timestamp ?? 0),
  refs: Array.isArray(c.refs) ? c.refs.map(String) : [],
});

export function historyPage(answer: Partial<GitHistoryResponse>) {
  const commits = list(answer.commits).map(toCommit);
  return {
    snapshotId: typeof answer.snapshotId === 'string' ? answer.snapshotId : null,
    total: Number(answer.total ?? commits.length),
    hasMore: answer.hasMore === true,
    commits,
  };
}

export const EMPTY_PREVIEW: PushPreview = {
  loading: false,
  error: null,
  targetFound: true,
  hasMore: false,
  commits: [],
};

export function pushPreview(answer: Partial<GitPushPreviewResponse>): PushPreview {
  return {
    loading: false,
    error: null,
    targetFound: answer.targetFound !== false,
    hasMore: answer.hasMore === true,
    commits: list(answer.commits).map((c) => {
      const { sha, shortSha, summary, author, timestamp } = toCommit(c);
      return { sha, shortSha, summary, author, timestamp };
    }),
  };
}

const toFile = (f: Partial<GitCommitFileChange>): GitCommitFileChange => ({
  path: String(f.path),
  oldPath: typeof f.oldPath === 'string' ? f.oldPath : null,
  status: String(f.status ?? ''),
  additions: Number(f.additions ?? 0),
  deletions: Number(f.deletions ?? 0),
  isBinary: f.isBinary === true,
  isImage: f.isImage === true,
  diff: String(f.diff ?? ''),
  lineCount: Number(f.lineCount ?? 0),
  truncated: f.truncated === true,
});

export function commitDetails(answer: Partial<GitCommitDetails>): GitCommitDetails {
  const text = (v: unknown) => String(v ?? '');
  return {
    sha: text(answer.sha),
    summary: text(answer.summary),
    message: text(answer.message),
    author: text(answer.author),
    authorEmail: text(answer.authorEmail),
    committer: text(answer.committer),
    committerEmail: text(answer.committerEmail),
    authorTime: Number(answer.authorTime ?? 0),
    commitTime: Number(answer.commitTime ?? 0),
    parents: list(answer.parents).map(String),
    files: list(answer.files).map(toFile),
    totalAdditions: Number(answer.totalAdditions ?? 0),
    totalDeletions: Number(answer.totalDeletions ?? 0),
  };
}

export const commitFileKey = (f: Pick<GitCommitFileChange, 'oldPath' | 'path'>) =>
  `${f.oldPath ?? ''}::${f.path}`;

/** The dialog state of one changed file of a commit, whose answer already holds the diff. */
export function commitFileDiff(f: GitCommitFileChange): DiffDialogState {
  return {
    source: 'commit',
    file: { path: f.path, status: f.status, additions: f.additions, deletions: f.deletions },
    // A patch too large to show comes as a cut one without text.
    diff: { diff: f.diff, isBinary: f.isBinary, tooLarge: f.truncated && f.diff === '' },
    loading: false,
    error: null,
  };
}
