// The desktop bridge: every method sends one named native command with one argument object, both
// typed by the generated contract, and every subscription listens to one typed event. The methods
// come from the contract (`commandMethods.ts`); the ones below are what the page sends otherwise.

import type {
  CommandArgs,
  CommandName,
  CommandReply,
  EventName,
  EventPayload,
  LocalUsageStatistics,
  MessageEventsAppendRequest,
  PersistedTerminalStateInput,
  ToolApprovalMode,
  ViewedUsageStatistics,
  WorkspaceSessionCatalogQuery,
} from './contract.gen';
import { commandMethods } from './commandMethods';
import { getShell } from './shell';
import type { Unsubscribe } from './types';

/** A left-out parameter travels as an absent key unless its row gives a default. */
function withDefault<T, D>(value: T | undefined, fallback: D): T | D {
  return value === undefined ? fallback : value;
}

function dropAbsent(args: object): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

// The arguments may be left out where the command takes none or only optional ones.
type ArgsOf<K extends CommandName> =
  Record<never, never> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/** The native command's answer, typed by the generated contract. */
async function call<K extends CommandName>(cmd: K, ...[args]: ArgsOf<K>): Promise<CommandReply<K>> {
  const invoke = getShell().invoke;
  // The one place an answer gets its type: the contract says what the command writes.
  return (await invoke(cmd, dropAbsent(args ?? {}))) as CommandReply<K>;
}

async function callVoid<K extends CommandName>(cmd: K, ...args: ArgsOf<K>): Promise<void> {
  await call(cmd, ...args);
}

function subscribe<K extends EventName>(
  event: K,
  callback: (payload: EventPayload<K>) => void,
): Promise<Unsubscribe> {
  const listen = getShell().listen;
  return listen<EventPayload<K>>(event, (payload) => callback(payload));
}

export interface RuntimeLogStartOptions {
  profileId?: string | null;
  commandOverride?: string | null;
}
export interface TextSearchOptions {
  query: string;
  caseSensitive: boolean;
  wholeWord: boolean;
  isRegex: boolean;
  includePattern?: string | null;
  excludePattern?: string | null;
}
export interface CodeIntelOptions {
  filePath: string;
  line: number;
  character: number;
  includeDeclaration?: boolean;
}
export interface OpenWorkspaceInOptions {
  appName?: string | null;
  command?: string | null;
  args?: string[];
}
export interface CommitHistoryOptions {
  branch?: string | null;
  query?: string | null;
  offset?: number;
  limit?: number;
  snapshotId?: string | null;
}
export interface PushPreviewOptions {
  remote: string;
  branch: string;
  limit?: number;
}
export interface PushOptions {
  pushTags?: boolean;
  noVerify?: boolean;
  forceWithLease?: boolean;
  pushToGerrit?: boolean;
  topic?: string | null;
  reviewers?: string | null;
  cc?: string | null;
}
export interface CommitOptions {
  stageAll?: boolean;
}
export interface UsageStatisticsOptions {
  scope: string;
  provider?: string;
  dateRange: string;
  workspacePath?: string | null;
  // True: the session and day lists carry only what the usage view reads.
  viewFields?: boolean;
}

// The reply's shape follows `viewFields`: the viewed cut when true, else the whole record.
function localUsageStatistics(
  options: UsageStatisticsOptions & { viewFields: true },
): Promise<ViewedUsageStatistics>;
function localUsageStatistics(
  options: UsageStatisticsOptions & { viewFields?: false },
): Promise<LocalUsageStatistics>;
function localUsageStatistics(
  options: UsageStatisticsOptions,
): Promise<CommandReply<'local_usage_statistics'>>;
function localUsageStatistics(options: UsageStatisticsOptions) {
  return call('local_usage_statistics', {
    scope: options.scope,
    provider: withDefault(options.provider, 'all'),
    dateRange: options.dateRange,
    workspacePath: withDefault(options.workspacePath, null),
    viewFields: options.viewFields,
  });
}

export interface SessionListOptions {
  query?: WorkspaceSessionCatalogQuery | null;
  cursor?: string | null;
  limit?: number | null;
}

export const desktopBridge = {
  // Every other command as it is: its keys in the native parameter order.
  ...commandMethods(call),

  // What the page sends otherwise than the command's keys in order: saved state without its chat
  // sessions (they travel as chat records), a request it assembles, options objects with the page's
  // defaults, an opened or applied flag.
  saveTerminalState: (state: PersistedTerminalStateInput, revision?: number | null) =>
    callVoid('save_terminal_state', {
      state: { ...state, chatSessions: {} },
      revision: withDefault(revision, null),
    }),
  appendChatMessages: (request: MessageEventsAppendRequest) =>
    callVoid('append_chat_messages', {
      request: {
        seeds: request.seeds.map((seed) => ({
          terminalTabId: seed.terminalTabId,
          session: { ...seed.session, messages: [] },
          messages: seed.messages,
        })),
      },
    }),
  runtimeLogStart: (workspaceId: string, options?: RuntimeLogStartOptions) =>
    call('runtime_log_start', {
      workspaceId,
      profileId: withDefault(options?.profileId, null),
      commandOverride: withDefault(options?.commandOverride, null),
    }),
  respondAssistantApproval: (requestId: string, decision: string) =>
    call('respond_assistant_approval', { request: { requestId, decision } }).then((r) => Boolean(r?.applied)),
  setTabToolApprovalMode: (terminalTabId: string, mode: ToolApprovalMode) =>
    callVoid('set_tab_tool_approval_mode', { request: { terminalTabId, mode } }),

  // A workspace's files, search, code navigation and opening elsewhere
  searchWorkspaceText: (projectRoot: string, options: TextSearchOptions, workspaceId?: string | null) =>
    call('search_workspace_text', {
      projectRoot,
      query: options.query,
      caseSensitive: options.caseSensitive,
      wholeWord: options.wholeWord,
      isRegex: options.isRegex,
      includePattern: withDefault(options.includePattern, null),
      excludePattern: withDefault(options.excludePattern, null),
      workspaceId: withDefault(workspaceId, null),
    }),
  getCodeIntelDefinition: (workspaceId: string, options: CodeIntelOptions) =>
    call('code_intel_definition', {
      workspaceId,
      filePath: options.filePath,
      line: options.line,
      character: options.character,
    }),
  getCodeIntelReferences: (workspaceId: string, options: CodeIntelOptions) =>
    call('code_intel_references', {
      workspaceId,
      filePath: options.filePath,
      line: options.line,
      character: options.character,
      includeDeclaration: options.includeDeclaration,
    }),
  openWorkspaceIn: (path: string, options?: OpenWorkspaceInOptions) =>
    callVoid('open_workspace_in', {
      path,
      app: withDefault(options?.appName, null),
      command: withDefault(options?.command, null),
      args: withDefault(options?.args, []),
    }),
  openWorkspaceFile: (projectRoot: string, path: string, workspaceId?: string | null) =>
    call('open_workspace_file', { projectRoot, path, workspaceId: withDefault(workspaceId, null) }).then(
      (r) => Boolean(r?.opened),
    ),
  revealPathInFileManager: (path: string) =>
    call('reveal_path_in_file_manager', { path }).then((r) => Boolean(r?.opened)),
  openExternalUrl: (url: string) => call('open_external_url', { url }).then((r) => Boolean(r?.opened)),

  // The git panel
  getGitCommitHistory: (projectRoot: string, options?: CommitHistoryOptions, workspaceId?: string | null) =>
    call('get_git_commit_history', {
      projectRoot,
      branch: withDefault(options?.branch, null),
      query: withDefault(options?.query, null),
      offset: options?.offset,
      limit: options?.limit,
      snapshotId: withDefault(options?.snapshotId, null),
      workspaceId: withDefault(workspaceId, null),
    }),
  getGitPushPreview: (projectRoot: string, options: PushPreviewOptions, workspaceId?: string | null) =>
    call('get_git_push_preview', {
      projectRoot,
      remote: options.remote,
      branch: options.branch,
      limit: options.limit,
      workspaceId: withDefault(workspaceId, null),
    }),
  getGitCommitDetails: (
    projectRoot: string,
    commitHash: string,
    maxDiffLines?: number,
    workspaceId?: string | null,
  ) =>
    call('get_git_commit_details', {
      projectRoot,
      commitHash,
      maxDiffLines,
      workspaceId: withDefault(workspaceId, null),
    }),
  createGitBranch: (
    projectRoot: string,
    name: string,
    sourceRef?: string | null,
    checkoutAfterCreate?: boolean,
    workspaceId?: string | null,
  ) =>
    callVoid('create_git_branch', {
      projectRoot,
      name,
      sourceRef: withDefault(sourceRef, null),
      checkoutAfterCreate,
      workspaceId: withDefault(workspaceId, null),
    }),
  deleteGitBranch: (projectRoot: string, name: string, force?: boolean, workspaceId?: string | null) =>
    callVoid('delete_git_branch', {
      projectRoot,
      name,
      force,
      workspaceId: withDefault(workspaceId, null),
    }),
  pushGit: (
    projectRoot: string,
    remote?: string | null,
    targetBranch?: string | null,
    options?: PushOptions,
    workspaceId?: string | null,
  ) =>
    callVoid('push_git', {
      projectRoot,
      remote: withDefault(remote, null),
      targetBranch: withDefault(targetBranch, null),
      workspaceId: withDefault(workspaceId, null),
      pushTags: options?.pushTags,
      noVerify: options?.noVerify,
      forceWithLease: options?.forceWithLease,
      pushToGerrit: options?.pushToGerrit,
      topic: withDefault(options?.topic, null),
      reviewers: withDefault(options?.reviewers, null),
      cc: withDefault(options?.cc, null),
    }),
  commitGitChanges: (
    projectRoot: string,
    message: string,
    options?: CommitOptions,
    workspaceId?: string | null,
  ) =>
    call('commit_git_changes', {
      projectRoot,
      message,
      workspaceId: withDefault(workspaceId, null),
      stageAll: options?.stageAll,
    }),

  // CLI history
  localUsageStatistics,
  listWorkspaceSessions: (workspaceId: string, options?: SessionListOptions) =>
    call('list_workspace_sessions', {
      workspaceId,
      query: withDefault(options?.query, null),
      cursor: withDefault(options?.cursor, null),
      limit: withDefault(options?.limit, null),
    }),
  listGlobalCodexSessions: (options?: SessionListOptions) =>
    call('list_global_codex_sessions', {
      query: withDefault(options?.query, null),
      cursor: withDefault(options?.cursor, null),
      limit: withDefault(options?.limit, null),
    }),
  listProjectRelatedCodexSessions: (workspaceId: string, options?: SessionListOptions) =>
    call('list_project_related_codex_sessions', {
      workspaceId,
      query: withDefault(options?.query, null),
      cursor: withDefault(options?.cursor, null),
      limit: withDefault(options?.limit, null),
    }),
  getWorkspaceSessionProjectionSummary: (
    workspaceId: string,
    options?: { query?: WorkspaceSessionCatalogQuery | null },
  ) =>
    call('get_workspace_session_projection_summary', {
      workspaceId,
      query: withDefault(options?.query, null),
    }),

  // Event subscriptions
  onState: (callback: (state: EventPayload<'app-state'>) => void) => subscribe('app-state', callback),
  onTerminal: (callback: (event: EventPayload<'terminal-line'>) => void) =>
    subscribe('terminal-line', callback),
  onStream: (callback: (event: EventPayload<'stream-chunk'>) => void) => subscribe('stream-chunk', callback),
  onWorkTreeChanged: (callback: (event: EventPayload<'work-tree-changed'>) => void) =>
    subscribe('work-tree-changed', callback),
  onPageState: (callback: (change: EventPayload<'terminal-state-changed'>) => void) =>
    subscribe('terminal-state-changed', callback),
  onQueueChange: (callback: (change: EventPayload<'chat-queue-changed'>) => void) =>
    subscribe('chat-queue-changed', callback),
  onReplyRecord: (callback: (change: EventPayload<'reply-record-changed'>) => void) =>
    subscribe('reply-record-changed', callback),
  onApiChatStream: (callback: (event: EventPayload<'api-chat-stream'>) => void) =>
    subscribe('api-chat-stream', callback),
  onPtyOutput: (callback: (event: EventPayload<'pty-output'>) => void) => subscribe('pty-output', callback),
  onRuntimeLogOutput: (callback: (event: EventPayload<'runtime-log:line-appended'>) => void) =>
    subscribe('runtime-log:line-appended', callback),
  onRuntimeLogStatus: (callback: (session: EventPayload<'runtime-log:status-changed'>) => void) =>
    subscribe('runtime-log:status-changed', callback),
  onRuntimeLogExited: (callback: (session: EventPayload<'runtime-log:session-exited'>) => void) =>
    subscribe('runtime-log:session-exited', callback),
  onSecretsStatus: (callback: (status: EventPayload<'settings-secrets'>) => void) =>
    subscribe('settings-secrets', callback),
  onSettingsChange: (callback: (change: EventPayload<'settings-changed'>) => void) =>
    subscribe('settings-changed', callback),
  onAutomationJobChange: (callback: (change: EventPayload<'automation-job-changed'>) => void) =>
    subscribe('automation-job-changed', callback),
  onAutomationWorkflowChange: (callback: (change: EventPayload<'automation-workflow-changed'>) => void) =>
    subscribe('automation-workflow-changed', callback),
  onAutomationRuleProfileChange: (
    callback: (change: EventPayload<'automation-rule-profile-changed'>) => void,
  ) => subscribe('automation-rule-profile-changed', callback),
};

export type PageBridge = typeof desktopBridge;
export type BridgeMethod = keyof PageBridge;

export const SUBSCRIPTION_METHODS = [
  'onState',
  'onTerminal',
  'onStream',
  'onWorkTreeChanged',
  'onPageState',
  'onQueueChange',
  'onReplyRecord',
  'onApiChatStream',
  'onPtyOutput',
  'onRuntimeLogOutput',
  'onRuntimeLogStatus',
  'onRuntimeLogExited',
  'onSecretsStatus',
  'onSettingsChange',
  'onAutomationJobChange',
  'onAutomationWorkflowChange',
  'onAutomationRuleProfileChange',
] as const satisfies readonly BridgeMethod[];
