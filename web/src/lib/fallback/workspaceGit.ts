// The browser fallback's mock project: seven files, a git state with five changed files, a few
// commits and branches, one issue and one pull request; times are relative to the call.

import type {
  FileMentionCandidate,
  GitBranchListResponse,
  GitCommitDetails,
  GitFileDiffResponse,
  GitFileStatus,
  GitHistoryCommit,
  GitHistoryResponse,
  GitHubIssueListResponse,
  GitHubPullRequestListResponse,
  GitLogResponse,
  GitPanelData,
  GitPushPreviewResponse,
  WorkspaceFileIndexResponse,
  WorkspaceTextSearchResponse,
  WorkspaceTreeEntry,
} from '../bridge/contract.gen';

export const MOCK_FILES = [
  'src/App/App.tsx',
  'src/App/Sidebar.tsx',
  'src/lib/bridge/index.ts',
  'src/lib/store/store.ts',
  'src/pages/settings/SettingsShell.tsx',
  'src/main.tsx',
  'app/src/main.cpp',
];

const norm = (p: string) => p.replaceAll('\\', '/').replace(/^\/+|\/+$/g, '');
const compare = (a: string, b: string) => a.localeCompare(b, undefined, { sensitivity: 'base' });
const dirsFirst = (a: { kind: string; path?: string; relativePath?: string }, b: typeof a) =>
  a.kind === b.kind
    ? compare(a.path ?? a.relativePath ?? '', b.path ?? b.relativePath ?? '')
    : a.kind === 'directory'
      ? -1
      : 1;

export function listEntries(relativePath: string): WorkspaceTreeEntry[] {
  const parent = norm(relativePath);
  const children = new Map<string, WorkspaceTreeEntry>();
  for (const file of MOCK_FILES) {
    if (parent && !file.startsWith(`${parent}/`)) continue;
    const rest = parent ? file.slice(parent.length + 1) : file;
    const [name, ...deeper] = rest.split('/');
    const path = parent ? `${parent}/${name}` : name;
    const dir = deeper.length > 0;
    if (!children.has(path) || dir)
      children.set(path, { name, path, kind: dir ? 'directory' : 'file', hasChildren: dir });
  }
  return [...children.values()].sort(dirsFirst);
}

function mockCandidates(): FileMentionCandidate[] {
  const folders = new Set<string>();
  for (const file of MOCK_FILES) {
    const parts = file.split('/');
    for (let i = 1; i < parts.length; i++) folders.add(parts.slice(0, i).join('/'));
  }
  const entry = (relativePath: string, kind: string): FileMentionCandidate => ({
    id: relativePath,
    relativePath,
    name: relativePath.split('/').pop() ?? relativePath,
    absolutePath: null,
    kind,
  });
  return [...[...folders].map((f) => entry(f, 'directory')), ...MOCK_FILES.map((f) => entry(f, 'file'))].sort(
    (a, b) => dirsFirst(a, b),
  );
}

/** Every entry once with one letter of its kind, as the native index answers. */
export function fileIndex(): WorkspaceFileIndexResponse {
  const candidates = mockCandidates();
  const kinds = candidates.map((c) => (c.kind === 'file' ? 'f' : 'd')).join('');
  return { root: null, paths: candidates.map((c) => c.relativePath), kinds };
}

export function searchFiles(query: string): FileMentionCandidate[] {
  const q = query.toLowerCase();
  return mockCandidates()
    .filter((e) => e.relativePath.toLowerCase().includes(q) || e.name.toLowerCase().includes(q))
    .slice(0, 20);
}

export function searchText(options: {
  query: string;
  caseSensitive?: boolean;
  includePattern?: string | null;
  excludePattern?: string | null;
}): WorkspaceTextSearchResponse {
  const query = options.query ?? '';
  if (!query.trim()) return { files: [], fileCount: 0, matchCount: 0, limitHit: false };
  const include = (options.includePattern ?? '').replaceAll('*', '');
  const exclude = (options.excludePattern ?? '').replaceAll('*', '');
  const paths = MOCK_FILES.filter(
    (p) => (!include || p.includes(include)) && (!exclude || !p.includes(exclude)),
  ).slice(0, 12);
  const hit = (p: string) =>
    options.caseSensitive ? p.includes(query) : p.toLowerCase().includes(query.toLowerCase());
  const files = paths.filter(hit).map((path) => ({
    path,
    matchCount: 1,
    matches: [
      { line: 1, column: 1, endColumn: Math.max(2, query.length + 1), preview: `Mock match in ${path}` },
    ],
  }));
  return { files, fileCount: files.length, matchCount: files.length, limitHit: false };
}

const AUTHOR = { author: 'Codex', authorEmail: 'codex@example.invalid' };
const SHA = [
  '4f1c2a9be0d35c7e8a16b2f90d4e7c3a5b6d8e01',
  '9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b',
  'c0ffee00d15ea5e0b1e55ed0a11c0ded5eed0b0e',
];

const STAGED: GitFileStatus[] = [
  { path: 'src/lib/store/store.ts', status: 'modified', previousPath: null, additions: 18, deletions: 6 },
];
const UNSTAGED: GitFileStatus[] = [
  { path: 'src/App/Sidebar.tsx', status: 'modified', previousPath: null, additions: 4, deletions: 2 },
  {
    path: 'src/pages/settings/SettingsShell.tsx',
    status: 'added',
    previousPath: null,
    additions: 8,
    deletions: 0,
  },
  { path: 'app/src/main.cpp', status: 'modified', previousPath: null, additions: 3, deletions: 1 },
  {
    path: 'src/lib/bridge/index.ts',
    status: 'renamed',
    previousPath: 'src/lib/bridge/bridge.ts',
    additions: 0,
    deletions: 0,
  },
];

export function gitPanel(branch: string): GitPanelData {
  const count = STAGED.length + UNSTAGED.length;
  return {
    isGitRepo: true,
    branch: branch || 'main',
    fileStatus: count === 0 ? 'No changes' : `${count} ${count === 1 ? 'file' : 'files'} changed`,
    stagedFiles: STAGED,
    unstagedFiles: UNSTAGED,
    recentChanges: [...STAGED, ...UNSTAGED].map(({ path, status, previousPath }) => ({
      path,
      status,
      previousPath,
    })),
  };
}

export function gitLog(now = Date.now()): GitLogResponse {
  const entries = [
    {
      sha: SHA[0].slice(0, 8),
      summary: 'Refine the settings shell',
      ...AUTHOR,
      timestamp: now - 45 * 60_000,
    },
    { sha: SHA[1].slice(0, 8), summary: 'Wire the bridge', ...AUTHOR, timestamp: now - 120 * 60_000 },
  ];
  return {
    total: 2,
    ahead: 2,
    behind: 0,
    entries,
    aheadEntries: entries,
    behindEntries: [],
    upstream: 'origin/main',
  };
}

export function commitHistory(
  options: { query?: string | null; offset?: number; limit?: number } = {},
  now = Date.now(),
): GitHistoryResponse {
  const commits: GitHistoryCommit[] = [
    {
      sha: SHA[0],
      shortSha: SHA[0].slice(0, 7),
      summary: 'Refine the settings shell',
      message: 'Refine the settings shell',
      ...AUTHOR,
      timestamp: now - 30 * 60_000,
      parents: [SHA[1]],
      refs: ['HEAD', 'main'],
    },
    {
      sha: SHA[1],
      shortSha: SHA[1].slice(0, 7),
      summary: 'Wire the bridge',
      message: 'Wire the bridge',
      ...AUTHOR,
      timestamp: now - 90 * 60_000,
      parents: [],
      refs: [],
    },
  ];
  const q = options.query?.trim().toLowerCase() ?? '';
  const kept = commits.filter(
    (c) => !q || [c.sha, c.shortSha, c.summary, c.author, ...c.refs].join(' ').toLowerCase().includes(q),
  );
  const offset = options.offset ?? 0;
  const limit = options.limit ?? 100;
  const page = kept.slice(offset, offset + limit);
  return {
    snapshotId: 'browser-fallback',
    total: kept.length,
    offset,
    limit,
    hasMore: offset + page.length < kept.length,
    commits: page,
  };
}

export function pushPreview(
  options: { remote?: string; branch?: string; limit?: number },
  now = Date.now(),
): GitPushPreviewResponse {
  const remote = options.remote?.trim() || 'origin';
  const branch = options.branch?.trim() || 'main';
  const count = Math.min(3, Math.max(1, options.limit ?? 120));
  const commits = [20, 55, 110].map((minutes, i): GitHistoryCommit => ({
    sha: SHA[i],
    shortSha: SHA[i].slice(0, 7),
    summary: ['Polish the git panel', 'Add the push preview', 'Start the git panel branch'][i],
    message: ['Polish the git panel', 'Add the push preview', 'Start the git panel branch'][i],
    ...AUTHOR,
    timestamp: Math.floor((now - minutes * 60_000) / 1000),
    parents: [],
    refs: [],
  }));
  return {
    sourceBranch: 'feature/git-panel',
    targetRemote: remote,
    targetBranch: branch,
    targetRef: `refs/remotes/${remote}/${branch}`,
    targetFound: branch !== 'new-branch',
    hasMore: count < 3,
    commits: commits.slice(0, count),
  };
}

export function commitDetails(hash: string, now = Date.now()): GitCommitDetails {
  const at = Math.floor((now - 30 * 60_000) / 1000);
  const file = (path: string, status: string, additions: number, deletions: number, diff: string) => ({
    path,
    oldPath: null,
    status,
    additions,
    deletions,
    isBinary: false,
    isImage: false,
    diff,
    lineCount: diff.split('\n').length,
    truncated: false,
  });
  return {
    sha: hash,
    summary: 'Refine the settings shell',
    message: 'Refine the settings shell\n\nThe sections share one frame.',
    ...AUTHOR,
    committer: 'Codex',
    committerEmail: AUTHOR.authorEmail,
    authorTime: at,
    commitTime: at,
    parents: [SHA[1]],
    files: [
      file('src/lib/store/store.ts', 'M', 18, 6, '@@ -1,2 +1,2 @@\n-const old = 1;\n+const next = 2;'),
      file('src/pages/settings/SettingsShell.tsx', 'A', 4, 0, '@@ -0,0 +1,1 @@\n+export {};'),
    ],
    totalAdditions: 22,
    totalDeletions: 6,
  };
}

export function branches(now = Date.now()): GitBranchListResponse {
  const lastCommit = Math.floor((now - 30 * 60_000) / 1000);
  return {
    currentBranch: 'main',
    localBranches: [
      {
        name: 'main',
        isCurrent: true,
        isRemote: false,
        remote: null,
        upstream: 'origin/main',
        ahead: 1,
        behind: 0,
        lastCommit,
        headSha: SHA[0],
      },
      {
        name: 'feature/settings-git',
        isCurrent: false,
        isRemote: false,
        remote: null,
        upstream: null,
        ahead: 0,
        behind: 0,
        lastCommit,
        headSha: SHA[1],
      },
    ],
    remoteBranches: [
      {
        name: 'origin/main',
        isCurrent: false,
        isRemote: true,
        remote: 'origin',
        upstream: null,
        ahead: 0,
        behind: 0,
        lastCommit,
        headSha: SHA[0],
      },
    ],
  };
}

const LANGUAGES: [RegExp, string][] = [
  [/\.rs$/, 'rust'],
  [/\.json$/, 'json'],
  [/\.md$/, 'markdown'],
  [/\.css$/, 'css'],
  [/\.js$/, 'javascript'],
  [/\.tsx?$/, 'typescript'],
];

export function fileDiff(path: string): GitFileDiffResponse {
  const language = LANGUAGES.find(([re]) => re.test(path))?.[1] ?? 'plaintext';
  const known = [...STAGED, ...UNSTAGED].find((f) => f.path === path);
  const originalContent = known ? `// ${path}\nconst value = 1;\n` : 'previous content\n';
  const modifiedContent = known ? `// ${path}\nconst value = 2;\n` : 'updated content\n';
  // The one changed line is the last of each side.
  const lines = originalContent.trimEnd().split('\n');
  const [before, after] = [originalContent, modifiedContent].map((c) => c.trimEnd().split('\n').pop());
  return {
    path,
    status: known?.status ?? 'modified',
    previousPath: known?.previousPath ?? null,
    diff: `--- a/${path}\n+++ b/${path}\n@@ -${lines.length} +${lines.length} @@\n-${before}\n+${after}\n`,
    originalContent,
    modifiedContent,
    language,
    isBinary: false,
    tooLarge: false,
    additions: 1,
    deletions: 1,
  };
}

export function issues(now = Date.now()): GitHubIssueListResponse {
  return {
    total: 1,
    issues: [
      {
        number: 12,
        title: 'Settings sections lose focus',
        url: 'https://example.invalid/issues/12',
        updatedAt: new Date(now - 3_600_000).toISOString(),
      },
    ],
  };
}

export function pullRequests(now = Date.now()): GitHubPullRequestListResponse {
  return {
    total: 1,
    pullRequests: [
      {
        number: 34,
        title: 'Git panel in the settings',
        url: 'https://example.invalid/pull/34',
        updatedAt: new Date(now - 3_600_000).toISOString(),
        createdAt: new Date(now - 86_400_000).toISOString(),
        body: 'Adds the git panel to the settings.',
        headRefName: 'feature/git-panel',
        baseRefName: 'main',
        isDraft: false,
        author: { login: 'codex' },
      },
    ],
  };
}
