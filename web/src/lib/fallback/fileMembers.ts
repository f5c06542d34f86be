// The fallback's workspace files and git: sample entries and history, and no writes.

import { nothing, refuse, type Members, type NativeOf } from './memberKit';
import {
  branches,
  commitDetails,
  commitHistory,
  fileDiff,
  fileIndex,
  gitLog,
  gitPanel,
  issues,
  listEntries,
  pullRequests,
  pushPreview,
  searchFiles,
  searchText,
} from './workspaceGit';

const DESKTOP_ONLY_RESTORE = '浏览器中没有回收站，无法恢复。';

export function fileMembers(n: NativeOf) {
  const branch = () => n().state.workspace?.branch ?? 'main';
  return {
    listWorkspaceEntries: async (_root, relativePath, _workspaceId, offset, limit) => {
      const from = offset ?? 0;
      return listEntries(relativePath ?? '').slice(from, limit == null ? undefined : from + limit);
    },
    getWorkspaceFileIndex: async () => fileIndex(),
    searchWorkspaceFiles: async (_root, query) => searchFiles(query ?? ''),
    searchWorkspaceText: async (_root, options) => searchText(options),
    createWorkspaceFile: nothing,
    createWorkspaceDirectory: nothing,
    // Nothing is removed here, so nothing waits in a trash to come back.
    trashWorkspaceItem: async (_root, path) => ({
      path,
      trashedTo: '',
      entry: '',
      bin: 'trash',
      copy: false,
      replaces: null,
    }),
    restoreTrashedItems: async (_root, request) =>
      request.items.map((item) => ({ path: item.path, restored: false, error: DESKTOP_ONLY_RESTORE })),
    listExternalAbsoluteDirectoryChildren: async () => [],
    completeFolderPath: async () => ({ homeDir: '', folder: '', folders: [], truncated: false }),
    readExternalAbsoluteFile: async () => ({ exists: false, content: '', truncated: false, version: null }),
    readWorkspacePreviewFile: async () => ({
      exists: false,
      kind: 'text',
      content: '',
      truncated: false,
      assetPath: null,
      mediaType: null,
      base64Data: null,
      version: null,
      readOnlyReason: null,
    }),
    getCodeIntelDefinition: refuse('Code intelligence is not available in browser runtime.'),
    getCodeIntelReferences: refuse('Code intelligence is not available in browser runtime.'),
    writeWorkspacePreviewFile: refuse('Workspace file editing is not available in browser runtime.'),
    writeExternalAbsoluteFile: refuse('External file editing is not available in browser runtime.'),
    watchWorkTree: nothing,
    getGitPanel: async () => gitPanel(branch()),
    getGitOverview: async () => ({ panel: gitPanel(branch()), log: gitLog() }),
    getGitCommitHistory: async (_root, options) => commitHistory(options),
    getGitPushPreview: async (_root, options) => pushPreview(options ?? {}),
    getGitCommitDetails: async (_root, hash) => commitDetails(hash),
    listGitBranches: async () => branches(),
    getGitFileDiff: async (_root, path) => fileDiff(path),
    getGitLog: async () => gitLog(),
    getGitHubIssues: async () => issues(),
    getGitHubPullRequests: async () => pullRequests(),
    commitGitChanges: async () => ({ commitSha: 'browser-fallback-commit' }),
    checkoutGitBranch: nothing,
    createGitBranch: nothing,
    renameGitBranch: nothing,
    deleteGitBranch: nothing,
    mergeGitBranch: nothing,
    cancelGitNetwork: nothing,
    cancelWorkspaceCalls: nothing,
    fetchGit: nothing,
    pullGit: nothing,
    syncGit: nothing,
    pushGit: nothing,
    stageGitFile: nothing,
    unstageGitFile: nothing,
    discardGitFile: async () => [],
  } satisfies Members;
}
