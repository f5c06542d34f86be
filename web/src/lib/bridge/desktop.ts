// The desktop bridge: every method sends one named native command with one argument object, both
// typed by the generated contract, and every subscription listens to one typed event.

import type {
  AcpCommand,
  AgentPromptRequest,
  ApiChatRequest,
  AppSettingsInput,
  AutoOrchestrationRequest,
  AutomationGoalRuleConfig,
  AutomationJobDraft,
  AutomationRuleProfile,
  AutomationWorkflowDraft,
  ChatPromptRequest,
  CliHandoffRequest,
  CommandArgs,
  CommandName,
  CommandReply,
  CreateAutomationRunFromJobRequest,
  CreateAutomationRunRequest,
  CreateAutomationWorkflowRunRequest,
  EventName,
  EventPayload,
  LocalUsageStatistics,
  MessageBlocksUpdateRequest,
  MessageDeleteRequest,
  MessageEventsAppendRequest,
  MessageFinalizeRequest,
  MessageStreamAppendRequest,
  MessageStreamUpdateRequest,
  NotificationConfigInput,
  PersistedTerminalStateInput,
  PtyEnsureRequest,
  PtyInputRequest,
  PtyResizeRequest,
  SaveGeneratedImageArtifactRequest,
  SemanticRecallRequest,
  SshConnectionConfigInput,
  ToolApprovalMode,
  TranscribeAudioRequest,
  ViewedUsageStatistics,
  WorkspaceSessionCatalogQuery,
} from './contract.gen';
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
  // The main view: its state, checks, prompt and review jobs, conversation memory and settings
  loadAppState: (projectRoot?: string | null, refreshRuntime?: boolean) =>
    call('load_app_state', { projectRoot, refreshRuntime }),
  runChecks: (projectRoot?: string | null, cliId?: string | null, terminalTabId?: string | null) =>
    call('run_checks', { projectRoot, cliId, terminalTabId }),
  submitPrompt: (request: AgentPromptRequest) => call('submit_prompt', { request }),
  requestReview: (agentId: string) => call('request_review', { agentId }),
  getContextStore: () => call('get_context_store'),
  getConversationHistory: (agentId: string) => call('get_conversation_history', { agentId }),
  getSettings: () => call('get_settings'),
  updateSettings: (settings: AppSettingsInput) => call('update_settings', { settings }),
  getStorageInfo: () => call('get_storage_info'),
  takeStartupNotices: () => call('take_startup_notices'),

  // Saved workspaces, tabs and chat records
  loadTerminalState: (activeTabNewestMessages?: number) =>
    call('load_terminal_state', { activeTabNewestMessages }),
  loadTerminalSession: (terminalTabId: string) => call('load_terminal_session', { terminalTabId }),
  saveTerminalState: (state: PersistedTerminalStateInput) =>
    callVoid('save_terminal_state', { state: { ...state, chatSessions: {} } }),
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
  updateChatMessageStream: (request: MessageStreamUpdateRequest) =>
    callVoid('update_chat_message_stream', { request }),
  appendChatMessageStream: (request: MessageStreamAppendRequest) =>
    callVoid('append_chat_message_stream', { request }),
  finalizeChatMessage: (request: MessageFinalizeRequest) => callVoid('finalize_chat_message', { request }),
  deleteChatMessage: (request: MessageDeleteRequest) => callVoid('delete_chat_message_record', { request }),
  deleteChatSessionByTab: (terminalTabId: string) =>
    callVoid('delete_chat_session_by_tab', { terminalTabId }),
  updateChatMessageBlocks: (request: MessageBlocksUpdateRequest) =>
    callVoid('update_chat_message_blocks', { request }),
  semanticRecall: (request: SemanticRecallRequest) => call('semantic_recall', { request }),

  // Terminals, the run console and SSH connection checks
  testSshConnection: (connection: SshConnectionConfigInput) => call('test_ssh_connection', { connection }),
  ensurePtySession: (request: PtyEnsureRequest) => callVoid('ensure_pty_session', { request }),
  writePtyInput: (request: PtyInputRequest) => callVoid('write_pty_input', { request }),
  resizePtySession: (request: PtyResizeRequest) => callVoid('resize_pty_session', { request }),
  closePtySession: (terminalTabId: string) => callVoid('close_pty_session', { terminalTabId }),
  runtimeLogDetectProfiles: (workspaceId: string) => call('runtime_log_detect_profiles', { workspaceId }),
  runtimeLogStart: (workspaceId: string, options?: RuntimeLogStartOptions) =>
    call('runtime_log_start', {
      workspaceId,
      profileId: withDefault(options?.profileId, null),
      commandOverride: withDefault(options?.commandOverride, null),
    }),
  runtimeLogStop: (workspaceId: string) => call('runtime_log_stop', { workspaceId }),
  runtimeLogGetSession: (workspaceId: string) => call('runtime_log_get_session', { workspaceId }),
  runtimeLogMarkExit: (workspaceId: string, exitCode: number) =>
    call('runtime_log_mark_exit', { workspaceId, exitCode }),

  // Generated images
  prepareCliHandoff: (request: CliHandoffRequest) => call('prepare_cli_handoff', { request }),
  saveGeneratedImageArtifact: (request: SaveGeneratedImageArtifactRequest) =>
    call('save_generated_image_artifact', { request }),

  // The CLIs: their skills, settings files, MCP servers and in-app commands
  getCliSkills: (cliId: string, projectRoot: string, workspaceId?: string | null) =>
    call('get_cli_skills', { cliId, projectRoot, workspaceId: withDefault(workspaceId, null) }),
  detectEngines: () => call('detect_engines'),
  getClaudeSettingsPath: () => call('get_claude_settings_path'),
  getCodexConfigPath: () => call('get_codex_config_path'),
  getGeminiSettingsPath: () => call('get_gemini_settings_path'),
  reloadCodexRuntimeConfig: () => call('reload_codex_runtime_config'),
  listGlobalMcpServers: () => call('list_global_mcp_servers'),
  listCodexMcpRuntimeServers: (workspaceId?: string | null) =>
    call('list_codex_mcp_runtime_servers', { workspaceId: withDefault(workspaceId, null) }),
  executeAcpCommand: (command: AcpCommand, cliId: string) => call('execute_acp_command', { command, cliId }),
  getAcpCommands: (cliId: string) => call('get_acp_commands', { cliId }),
  getAcpSession: () => call('get_acp_session'),
  getAcpCapabilities: (cliId: string) => call('get_acp_capabilities', { cliId }),

  // Chat turns: sending, interrupting, approvals, hand-over and downloads
  sendChatMessage: (request: ChatPromptRequest) => call('send_chat_message', { request }),
  runAutoOrchestration: (request: AutoOrchestrationRequest) => call('run_auto_orchestration', { request }),
  interruptChatTurn: (terminalTabId: string, messageId: string) =>
    call('interrupt_chat_turn', { terminalTabId, messageId }),
  listRunningTurns: () => call('list_running_turns'),
  respondAssistantApproval: (requestId: string, decision: string) =>
    call('respond_assistant_approval', { request: { requestId, decision } }).then((r) => Boolean(r?.applied)),
  setTabToolApprovalMode: (terminalTabId: string, mode: ToolApprovalMode) =>
    callVoid('set_tab_tool_approval_mode', { request: { terminalTabId, mode } }),
  saveTextToDownloads: (fileName: string, content: string) =>
    call('save_text_to_downloads', { fileName, content }),

  // A workspace's files, search, code navigation and outside files
  pickWorkspaceFolder: (path?: string) => call('pick_workspace_folder', { path }),
  findSameFolder: (path: string, roots: string[]) => call('find_same_folder', { path, roots }),
  completeFolderPath: (path: string) => call('complete_folder_path', { path }),
  pickChatAttachments: () => call('pick_chat_attachments'),
  searchWorkspaceFiles: (projectRoot: string, query: string, workspaceId?: string | null) =>
    call('search_workspace_files', {
      projectRoot,
      query,
      workspaceId: withDefault(workspaceId, null),
    }),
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
      includeDeclaration: withDefault(options.includeDeclaration, false),
    }),
  createWorkspaceFile: (projectRoot: string, relativePath: string, workspaceId?: string | null) =>
    callVoid('create_workspace_file', {
      projectRoot,
      relativePath,
      workspaceId: withDefault(workspaceId, null),
    }),
  createWorkspaceDirectory: (projectRoot: string, relativePath: string, workspaceId?: string | null) =>
    callVoid('create_workspace_directory', {
      projectRoot,
      relativePath,
      workspaceId: withDefault(workspaceId, null),
    }),
  trashWorkspaceItem: (projectRoot: string, relativePath: string, workspaceId?: string | null) =>
    callVoid('trash_workspace_item', {
      projectRoot,
      relativePath,
      workspaceId: withDefault(workspaceId, null),
    }),
  listWorkspaceEntries: (projectRoot: string, relativePath: string, workspaceId?: string | null) =>
    call('list_workspace_entries', {
      projectRoot,
      relativePath,
      workspaceId: withDefault(workspaceId, null),
    }),
  getWorkspaceFileIndex: (projectRoot: string, workspaceId?: string | null) =>
    call('get_workspace_file_index', {
      projectRoot,
      workspaceId: withDefault(workspaceId, null),
    }),
  readWorkspacePreviewFile: (projectRoot: string, relativePath: string, workspaceId?: string | null) =>
    call('read_workspace_preview_file', {
      projectRoot,
      relativePath,
      workspaceId: withDefault(workspaceId, null),
    }),
  writeWorkspacePreviewFile: (
    projectRoot: string,
    relativePath: string,
    content: string,
    workspaceId?: string | null,
  ) =>
    callVoid('write_workspace_preview_file', {
      projectRoot,
      relativePath,
      content,
      workspaceId: withDefault(workspaceId, null),
    }),
  listExternalAbsoluteDirectoryChildren: (directoryPath: string) =>
    call('list_external_absolute_directory_children', { directoryPath }),
  readExternalAbsoluteFile: (path: string) => call('read_external_absolute_file', { path }),
  writeExternalAbsoluteFile: (path: string, content: string) =>
    callVoid('write_external_absolute_file', { path, content }),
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

  // The git panel and GitHub lists
  watchWorkTree: (projectRoot: string, workspaceId?: string | null) =>
    callVoid('watch_work_tree', { projectRoot, workspaceId: withDefault(workspaceId, null) }),
  getGitPanel: (projectRoot: string, workspaceId?: string | null) =>
    call('get_git_panel', { projectRoot, workspaceId: withDefault(workspaceId, null) }),
  getGitOverview: (projectRoot: string, workspaceId?: string | null) =>
    call('get_git_overview', { projectRoot, workspaceId: withDefault(workspaceId, null) }),
  getGitFileDiff: (projectRoot: string, path: string, workspaceId?: string | null) =>
    call('get_git_file_diff', { projectRoot, path, workspaceId: withDefault(workspaceId, null) }),
  getGitLog: (projectRoot: string, workspaceId?: string | null) =>
    call('get_git_log', { projectRoot, workspaceId: withDefault(workspaceId, null) }),
  getGitCommitHistory: (projectRoot: string, options?: CommitHistoryOptions, workspaceId?: string | null) =>
    call('get_git_commit_history', {
      projectRoot,
      branch: withDefault(options?.branch, null),
      query: withDefault(options?.query, null),
      offset: withDefault(options?.offset, 0),
      limit: withDefault(options?.limit, 100),
      snapshotId: withDefault(options?.snapshotId, null),
      workspaceId: withDefault(workspaceId, null),
    }),
  getGitPushPreview: (projectRoot: string, options: PushPreviewOptions, workspaceId?: string | null) =>
    call('get_git_push_preview', {
      projectRoot,
      remote: options.remote,
      branch: options.branch,
      limit: withDefault(options.limit, 120),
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
      maxDiffLines: withDefault(maxDiffLines, 10000),
      workspaceId: withDefault(workspaceId, null),
    }),
  listGitBranches: (projectRoot: string, workspaceId?: string | null) =>
    call('list_git_branches', { projectRoot, workspaceId: withDefault(workspaceId, null) }),
  checkoutGitBranch: (projectRoot: string, name: string, workspaceId?: string | null) =>
    callVoid('checkout_git_branch', { projectRoot, name, workspaceId: withDefault(workspaceId, null) }),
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
      checkoutAfterCreate: withDefault(checkoutAfterCreate, false),
      workspaceId: withDefault(workspaceId, null),
    }),
  renameGitBranch: (projectRoot: string, oldName: string, newName: string, workspaceId?: string | null) =>
    callVoid('rename_git_branch', {
      projectRoot,
      oldName,
      newName,
      workspaceId: withDefault(workspaceId, null),
    }),
  deleteGitBranch: (projectRoot: string, name: string, force?: boolean, workspaceId?: string | null) =>
    callVoid('delete_git_branch', {
      projectRoot,
      name,
      force: withDefault(force, false),
      workspaceId: withDefault(workspaceId, null),
    }),
  mergeGitBranch: (projectRoot: string, sourceBranch: string, workspaceId?: string | null) =>
    callVoid('merge_git_branch', { projectRoot, sourceBranch, workspaceId: withDefault(workspaceId, null) }),
  /** Ends the fetch, pull, push or sync running in the repository; each answers that it was cancelled. */
  cancelGitNetwork: (projectRoot: string, workspaceId?: string | null) =>
    callVoid('cancel_git_network', { projectRoot, workspaceId: withDefault(workspaceId, null) }),
  fetchGit: (projectRoot: string, remote?: string | null, workspaceId?: string | null) =>
    callVoid('fetch_git', {
      projectRoot,
      remote: withDefault(remote, null),
      workspaceId: withDefault(workspaceId, null),
    }),
  pullGit: (
    projectRoot: string,
    remote?: string | null,
    targetBranch?: string | null,
    pullOption?: string | null,
    workspaceId?: string | null,
  ) =>
    callVoid('pull_git', {
      projectRoot,
      remote: withDefault(remote, null),
      targetBranch: withDefault(targetBranch, null),
      pullOption: withDefault(pullOption, null),
      workspaceId: withDefault(workspaceId, null),
    }),
  syncGit: (
    projectRoot: string,
    remote?: string | null,
    targetBranch?: string | null,
    workspaceId?: string | null,
  ) =>
    callVoid('sync_git', {
      projectRoot,
      remote: withDefault(remote, null),
      targetBranch: withDefault(targetBranch, null),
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
      pushTags: withDefault(options?.pushTags, false),
      noVerify: withDefault(options?.noVerify, false),
      forceWithLease: withDefault(options?.forceWithLease, false),
      pushToGerrit: withDefault(options?.pushToGerrit, false),
      topic: withDefault(options?.topic, null),
      reviewers: withDefault(options?.reviewers, null),
      cc: withDefault(options?.cc, null),
    }),
  getGitHubIssues: (projectRoot: string, workspaceId?: string | null) =>
    call('get_github_issues', { projectRoot, workspaceId: withDefault(workspaceId, null) }),
  getGitHubPullRequests: (projectRoot: string, workspaceId?: string | null) =>
    call('get_github_pull_requests', {
      projectRoot,
      workspaceId: withDefault(workspaceId, null),
    }),
  stageGitFile: (projectRoot: string, path: string, workspaceId?: string | null) =>
    callVoid('stage_git_file', { projectRoot, path, workspaceId: withDefault(workspaceId, null) }),
  unstageGitFile: (projectRoot: string, path: string, workspaceId?: string | null) =>
    callVoid('unstage_git_file', { projectRoot, path, workspaceId: withDefault(workspaceId, null) }),
  discardGitFile: (projectRoot: string, path: string, workspaceId?: string | null) =>
    callVoid('discard_git_file', { projectRoot, path, workspaceId: withDefault(workspaceId, null) }),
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
      stageAll: withDefault(options?.stageAll, false),
    }),

  // Automation jobs, workflows, runs, rules and the test e-mail
  listAutomationJobs: () => call('list_automation_jobs'),
  getAutomationJob: (jobId: string) => call('get_automation_job', { jobId }),
  createAutomationJob: (job: AutomationJobDraft) => call('create_automation_job', { job }),
  updateAutomationJob: (jobId: string, job: AutomationJobDraft) =>
    call('update_automation_job', { jobId, job }),
  deleteAutomationJob: (jobId: string) => callVoid('delete_automation_job', { jobId }),
  listAutomationWorkflows: () => call('list_automation_workflows'),
  getAutomationWorkflow: (workflowId: string) => call('get_automation_workflow', { workflowId }),
  createAutomationWorkflow: (workflow: AutomationWorkflowDraft) =>
    call('create_automation_workflow', { workflow }),
  updateAutomationWorkflow: (workflowId: string, workflow: AutomationWorkflowDraft) =>
    call('update_automation_workflow', { workflowId, workflow }),
  deleteAutomationWorkflow: (workflowId: string) => callVoid('delete_automation_workflow', { workflowId }),
  listAutomationJobRuns: (jobId?: string | null) => call('list_automation_job_runs', { jobId }),
  getAutomationRunDetail: (runId: string) => call('get_automation_run_detail', { runId }),
  listAutomationRuns: () => call('list_automation_runs'),
  listAutomationWorkflowRuns: (workflowId?: string | null) =>
    call('list_automation_workflow_runs', { workflowId }),
  getAutomationWorkflowRunDetail: (workflowRunId: string) =>
    call('get_automation_workflow_run_detail', { workflowRunId }),
  getAutomationRuleProfile: () => call('get_automation_rule_profile'),
  updateAutomationRuleProfile: (profile: AutomationRuleProfile) =>
    call('update_automation_rule_profile', { profile }),
  updateAutomationGoalRuleConfig: (goalId: string, ruleConfig: AutomationGoalRuleConfig) =>
    call('update_automation_goal_rule_config', { goalId, ruleConfig }),
  createAutomationRun: (request: CreateAutomationRunRequest) => call('create_automation_run', { request }),
  createAutomationRunFromJob: (request: CreateAutomationRunFromJobRequest) =>
    call('create_automation_run_from_job', { request }),
  createAutomationWorkflowRun: (request: CreateAutomationWorkflowRunRequest) =>
    call('create_automation_workflow_run', { request }),
  startAutomationRun: (runId: string) => call('start_automation_run', { runId }),
  pauseAutomationRun: (runId: string) => call('pause_automation_run', { runId }),
  resumeAutomationRun: (runId: string) => call('resume_automation_run', { runId }),
  resumeAutomationWorkflowRun: (workflowRunId: string) =>
    call('resume_automation_workflow_run', { workflowRunId }),
  restartAutomationRun: (runId: string) => call('restart_automation_run', { runId }),
  pauseAutomationGoal: (goalId: string) => call('pause_automation_goal', { goalId }),
  resumeAutomationGoal: (goalId: string) => call('resume_automation_goal', { goalId }),
  cancelAutomationRun: (runId: string) => call('cancel_automation_run', { runId }),
  deleteAutomationRun: (runId: string) => callVoid('delete_automation_run', { runId }),
  cancelAutomationWorkflowRun: (workflowRunId: string) =>
    call('cancel_automation_workflow_run', { workflowRunId }),
  deleteAutomationWorkflowRun: (workflowRunId: string) =>
    callVoid('delete_automation_workflow_run', { workflowRunId }),
  sendTestEmailNotification: (config: NotificationConfigInput) =>
    call('send_test_email_notification', { config }),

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
  archiveWorkspaceSessions: (workspaceId: string, sessionIds: string[]) =>
    call('archive_workspace_sessions', { workspaceId, sessionIds }),
  unarchiveWorkspaceSessions: (workspaceId: string, sessionIds: string[]) =>
    call('unarchive_workspace_sessions', { workspaceId, sessionIds }),
  deleteWorkspaceSessions: (workspaceId: string, sessionIds: string[]) =>
    call('delete_workspace_sessions', { workspaceId, sessionIds }),

  // Chat with model providers' APIs, and transcription
  refreshProviderModels: (serviceType: string, providerId: string) =>
    call('refresh_provider_models', { serviceType, providerId }),
  sendApiChatMessage: (request: ApiChatRequest) => call('send_api_chat_message', { request }),
  stopApiChatMessage: (streamId: string) => call('stop_api_chat_message', { streamId }),
  transcribeAudio: (request: TranscribeAudioRequest) => call('transcribe_audio', { request }),

  // Event subscriptions
  onState: (callback: (state: EventPayload<'app-state'>) => void) => subscribe('app-state', callback),
  onTerminal: (callback: (event: EventPayload<'terminal-line'>) => void) =>
    subscribe('terminal-line', callback),
  onStream: (callback: (event: EventPayload<'stream-chunk'>) => void) => subscribe('stream-chunk', callback),
  onWorkTreeChanged: (callback: (event: EventPayload<'work-tree-changed'>) => void) =>
    subscribe('work-tree-changed', callback),
  onApiChatStream: (callback: (event: EventPayload<'api-chat-stream'>) => void) =>
    subscribe('api-chat-stream', callback),
  onPtyOutput: (callback: (event: EventPayload<'pty-output'>) => void) => subscribe('pty-output', callback),
  onRuntimeLogOutput: (callback: (event: EventPayload<'runtime-log:line-appended'>) => void) =>
    subscribe('runtime-log:line-appended', callback),
  onRuntimeLogStatus: (callback: (session: EventPayload<'runtime-log:status-changed'>) => void) =>
    subscribe('runtime-log:status-changed', callback),
  onRuntimeLogExited: (callback: (session: EventPayload<'runtime-log:session-exited'>) => void) =>
    subscribe('runtime-log:session-exited', callback),
};

export type PageBridge = typeof desktopBridge;
export type BridgeMethod = keyof PageBridge;

export const SUBSCRIPTION_METHODS = [
  'onState',
  'onTerminal',
  'onStream',
  'onWorkTreeChanged',
  'onApiChatStream',
  'onPtyOutput',
  'onRuntimeLogOutput',
  'onRuntimeLogStatus',
  'onRuntimeLogExited',
] as const satisfies readonly BridgeMethod[];
