import { afterEach, describe, expect, it, vi } from 'vitest';
import { bridge, type BridgeMethod } from './index';
import { desktopBridge, SUBSCRIPTION_METHODS } from './desktop';
import { fallbackUnavailableText } from '../fallback';
import { commandTable } from './contract.gen';

// The native command table as `quarrow-invoke --describe` prints it, from the
// committed contract file (a native test keeps it equal to the tables).
interface ContractArg {
  key: string;
  kind: string;
  optional?: boolean;
}
interface ContractCommand {
  name: string;
  runs: string;
  available: boolean;
  args: readonly ContractArg[];
}

const contract = new Map<string, ContractCommand>(commandTable.map((c) => [c.name, c]));

// The keys a command reads from the payload (app and store come from the shell).
function payloadArgs(command: string): ContractArg[] {
  const row = contract.get(command);
  if (!row) throw new Error(`${command} is no command of the native table`);
  return row.args.filter((a) => a.kind !== 'app' && a.kind !== 'store');
}

type Handling = 'result' | 'nothing' | 'opened' | 'applied';
// One call of a command method: its arguments, the command it sends, how its
// answer is handled, and the values the page fills in itself. A string made by
// v(key) must arrive unchanged under that key.
type Row = [
  method: BridgeMethod,
  args: unknown[],
  command: string,
  handling: Handling,
  filled?: Record<string, unknown>,
];

const v = (key: string) => `<${key}>`;
const markerKey = (value: unknown) =>
  typeof value === 'string' && /^<\w+>$/.test(value) ? value.slice(1, -1) : undefined;

const st = { workspaces: [], terminalTabs: [], activeTerminalTabId: 't', chatSessions: { t: { id: 's' } } };
const seed = { terminalTabId: 't', session: { id: 's', messages: [{ id: 'old' }] }, messages: [{ id: 'm' }] };
const x = { any: 1 };

// Every command method at least once with all its parameters given.
const rows: Row[] = [
  ['loadAppState', [v('projectRoot'), true], 'load_app_state', 'result', { refreshRuntime: true }],
  ['loadAppState', [], 'load_app_state', 'result'],
  ['runChecks', [v('projectRoot'), v('cliId'), v('terminalTabId')], 'run_checks', 'result'],
  ['submitPrompt', [x], 'submit_prompt', 'result', { request: x }],
  ['requestReview', [v('agentId')], 'request_review', 'result'],
  ['getContextStore', [], 'get_context_store', 'result'],
  ['getConversationHistory', [v('agentId')], 'get_conversation_history', 'result'],
  ['getSettings', [], 'get_settings', 'result'],
  ['updateSettings', [x], 'update_settings', 'result', { settings: x }],
  ['getStorageInfo', [], 'get_storage_info', 'result'],
  ['takeStartupNotices', [], 'take_startup_notices', 'result'],
  ['loadTerminalState', [], 'load_terminal_state', 'result'],
  ['loadTerminalState', [60], 'load_terminal_state', 'result', { activeTabNewestMessages: 60 }],
  ['loadTerminalSession', [v('terminalTabId')], 'load_terminal_session', 'result'],
  ['saveTerminalState', [st], 'save_terminal_state', 'nothing', { state: { ...st, chatSessions: {} } }],
  [
    'appendChatMessages',
    [{ seeds: [seed] }],
    'append_chat_messages',
    'nothing',
    {
      request: {
        seeds: [{ terminalTabId: 't', session: { id: 's', messages: [] }, messages: [{ id: 'm' }] }],
      },
    },
  ],
  ['updateChatMessageStream', [x], 'update_chat_message_stream', 'nothing', { request: x }],
  ['appendChatMessageStream', [x], 'append_chat_message_stream', 'nothing', { request: x }],
  ['finalizeChatMessage', [x], 'finalize_chat_message', 'nothing', { request: x }],
  ['deleteChatMessage', [x], 'delete_chat_message_record', 'nothing', { request: x }],
  ['deleteChatSessionByTab', [v('terminalTabId')], 'delete_chat_session_by_tab', 'nothing'],
  ['updateChatMessageBlocks', [x], 'update_chat_message_blocks', 'nothing', { request: x }],
  ['semanticRecall', [x], 'semantic_recall', 'result', { request: x }],
  ['testSshConnection', [x], 'test_ssh_connection', 'result', { connection: x }],
  ['ensurePtySession', [x], 'ensure_pty_session', 'nothing', { request: x }],
  ['writePtyInput', [x], 'write_pty_input', 'nothing', { request: x }],
  ['resizePtySession', [x], 'resize_pty_session', 'nothing', { request: x }],
  ['closePtySession', [v('terminalTabId')], 'close_pty_session', 'nothing'],
  ['runtimeLogDetectProfiles', [v('workspaceId')], 'runtime_log_detect_profiles', 'result'],
  [
    'runtimeLogStart',
    [v('workspaceId')],
    'runtime_log_start',
    'result',
    { profileId: null, commandOverride: null },
  ],
  [
    'runtimeLogStart',
    [v('workspaceId'), { profileId: v('profileId'), commandOverride: v('commandOverride') }],
    'runtime_log_start',
    'result',
  ],
  ['runtimeLogStop', [v('workspaceId')], 'runtime_log_stop', 'result'],
  ['runtimeLogGetSession', [v('workspaceId')], 'runtime_log_get_session', 'result'],
  ['runtimeLogMarkExit', [v('workspaceId'), 3], 'runtime_log_mark_exit', 'result', { exitCode: 3 }],
  ['prepareCliHandoff', [x], 'prepare_cli_handoff', 'result', { request: x }],
  ['saveGeneratedImageArtifact', [x], 'save_generated_image_artifact', 'result', { request: x }],
  ['getCliSkills', [v('cliId'), v('projectRoot')], 'get_cli_skills', 'result', { workspaceId: null }],
  ['detectEngines', [], 'detect_engines', 'result'],
  ['getClaudeSettingsPath', [], 'get_claude_settings_path', 'result'],
  ['getCodexConfigPath', [], 'get_codex_config_path', 'result'],
  ['getGeminiSettingsPath', [], 'get_gemini_settings_path', 'result'],
  ['reloadCodexRuntimeConfig', [], 'reload_codex_runtime_config', 'result'],
  ['listGlobalMcpServers', [], 'list_global_mcp_servers', 'result'],
  ['listCodexMcpRuntimeServers', [], 'list_codex_mcp_runtime_servers', 'result', { workspaceId: null }],
  ['executeAcpCommand', [x, v('cliId')], 'execute_acp_command', 'result', { command: x }],
  ['getAcpCommands', [v('cliId')], 'get_acp_commands', 'result'],
  ['getAcpSession', [], 'get_acp_session', 'result'],
  ['getAcpCapabilities', [v('cliId')], 'get_acp_capabilities', 'result'],
  ['sendChatMessage', [x], 'send_chat_message', 'result', { request: x }],
  ['runAutoOrchestration', [x], 'run_auto_orchestration', 'result', { request: x }],
  ['interruptChatTurn', [v('terminalTabId'), v('messageId')], 'interrupt_chat_turn', 'result'],
  ['listRunningTurns', [], 'list_running_turns', 'result'],
  [
    'respondAssistantApproval',
    ['q', 'allowOnce'],
    'respond_assistant_approval',
    'applied',
    { request: { requestId: 'q', decision: 'allowOnce' } },
  ],
  [
    'setTabToolApprovalMode',
    ['t', 'auto'],
    'set_tab_tool_approval_mode',
    'nothing',
    { request: { terminalTabId: 't', mode: 'auto' } },
  ],
  ['saveTextToDownloads', [v('fileName'), v('content')], 'save_text_to_downloads', 'result'],
  ['pickWorkspaceFolder', [], 'pick_workspace_folder', 'result'],
  ['pickWorkspaceFolder', [v('path')], 'pick_workspace_folder', 'result'],
  ['findSameFolder', [v('path'), ['/a']], 'find_same_folder', 'result', { roots: ['/a'] }],
  ['completeFolderPath', [v('path')], 'complete_folder_path', 'result'],
  ['pickChatAttachments', [], 'pick_chat_attachments', 'result'],
  [
    'searchWorkspaceFiles',
    [v('projectRoot'), v('query')],
    'search_workspace_files',
    'result',
    { workspaceId: null },
  ],
  [
    'searchWorkspaceText',
    [
      v('projectRoot'),
      { query: v('query'), caseSensitive: true, wholeWord: false, isRegex: true },
      v('workspaceId'),
    ],
    'search_workspace_text',
    'result',
    { caseSensitive: true, wholeWord: false, isRegex: true, includePattern: null, excludePattern: null },
  ],
  [
    'getCodeIntelDefinition',
    [v('workspaceId'), { filePath: v('filePath'), line: 1, character: 2 }],
    'code_intel_definition',
    'result',
    { line: 1, character: 2 },
  ],
  [
    'getCodeIntelReferences',
    [v('workspaceId'), { filePath: v('filePath'), line: 1, character: 2 }],
    'code_intel_references',
    'result',
    { line: 1, character: 2, includeDeclaration: false },
  ],
  [
    'createWorkspaceFile',
    [v('projectRoot'), v('relativePath')],
    'create_workspace_file',
    'nothing',
    { workspaceId: null },
  ],
  [
    'createWorkspaceDirectory',
    [v('projectRoot'), v('relativePath'), v('workspaceId')],
    'create_workspace_directory',
    'nothing',
  ],
  [
    'trashWorkspaceItem',
    [v('projectRoot'), v('relativePath')],
    'trash_workspace_item',
    'nothing',
    { workspaceId: null },
  ],
  [
    'listWorkspaceEntries',
    [v('projectRoot'), v('relativePath')],
    'list_workspace_entries',
    'result',
    { workspaceId: null },
  ],
  ['getWorkspaceFileIndex', [v('projectRoot')], 'get_workspace_file_index', 'result', { workspaceId: null }],
  [
    'readWorkspacePreviewFile',
    [v('projectRoot'), v('relativePath')],
    'read_workspace_preview_file',
    'result',
    { workspaceId: null },
  ],
  [
    'writeWorkspacePreviewFile',
    [v('projectRoot'), v('relativePath'), v('content')],
    'write_workspace_preview_file',
    'nothing',
    { workspaceId: null },
  ],
  [
    'listExternalAbsoluteDirectoryChildren',
    [v('directoryPath')],
    'list_external_absolute_directory_children',
    'result',
  ],
  ['readExternalAbsoluteFile', [v('path')], 'read_external_absolute_file', 'result'],
  ['writeExternalAbsoluteFile', [v('path'), v('content')], 'write_external_absolute_file', 'nothing'],
  ['openWorkspaceIn', [v('path')], 'open_workspace_in', 'nothing', { app: null, command: null, args: [] }],
  [
    'openWorkspaceIn',
    [v('path'), { appName: v('app'), command: v('command'), args: ['.'] }],
    'open_workspace_in',
    'nothing',
    { args: ['.'] },
  ],
  [
    'openWorkspaceFile',
    [v('projectRoot'), v('path')],
    'open_workspace_file',
    'opened',
    { workspaceId: null },
  ],
  ['revealPathInFileManager', [v('path')], 'reveal_path_in_file_manager', 'opened'],
  ['openExternalUrl', [v('url')], 'open_external_url', 'opened'],
  ['getGitPanel', [v('projectRoot')], 'get_git_panel', 'result', { workspaceId: null }],
  ['watchWorkTree', [v('projectRoot')], 'watch_work_tree', 'nothing', { workspaceId: null }],
  ['getGitOverview', [v('projectRoot'), v('workspaceId')], 'get_git_overview', 'result'],
  ['getGitFileDiff', [v('projectRoot'), v('path')], 'get_git_file_diff', 'result', { workspaceId: null }],
  ['getGitLog', [v('projectRoot')], 'get_git_log', 'result', { workspaceId: null }],
  [
    'getGitCommitHistory',
    [v('projectRoot')],
    'get_git_commit_history',
    'result',
    { branch: null, query: null, offset: 0, limit: 100, snapshotId: null, workspaceId: null },
  ],
  [
    'getGitCommitHistory',
    [
      v('projectRoot'),
      { branch: v('branch'), query: v('query'), offset: 5, limit: 10, snapshotId: v('snapshotId') },
      v('workspaceId'),
    ],
    'get_git_commit_history',
    'result',
    { offset: 5, limit: 10 },
  ],
  [
    'getGitPushPreview',
    [v('projectRoot'), { remote: v('remote'), branch: v('branch') }],
    'get_git_push_preview',
    'result',
    { limit: 120, workspaceId: null },
  ],
  [
    'getGitCommitDetails',
    [v('projectRoot'), v('commitHash')],
    'get_git_commit_details',
    'result',
    { maxDiffLines: 10000, workspaceId: null },
  ],
  ['listGitBranches', [v('projectRoot')], 'list_git_branches', 'result', { workspaceId: null }],
  [
    'checkoutGitBranch',
    [v('projectRoot'), v('name')],
    'checkout_git_branch',
    'nothing',
    { workspaceId: null },
  ],
  [
    'createGitBranch',
    [v('projectRoot'), v('name')],
    'create_git_branch',
    'nothing',
    { sourceRef: null, checkoutAfterCreate: false, workspaceId: null },
  ],
  [
    'renameGitBranch',
    [v('projectRoot'), v('oldName'), v('newName')],
    'rename_git_branch',
    'nothing',
    { workspaceId: null },
  ],
  [
    'deleteGitBranch',
    [v('projectRoot'), v('name')],
    'delete_git_branch',
    'nothing',
    { force: false, workspaceId: null },
  ],
  [
    'mergeGitBranch',
    [v('projectRoot'), v('sourceBranch')],
    'merge_git_branch',
    'nothing',
    { workspaceId: null },
  ],
  ['cancelGitNetwork', [v('projectRoot')], 'cancel_git_network', 'nothing', { workspaceId: null }],
  ['fetchGit', [v('projectRoot')], 'fetch_git', 'nothing', { remote: null, workspaceId: null }],
  [
    'pullGit',
    [v('projectRoot'), v('remote')],
    'pull_git',
    'nothing',
    { targetBranch: null, pullOption: null, workspaceId: null },
  ],
  [
    'syncGit',
    [v('projectRoot')],
    'sync_git',
    'nothing',
    { remote: null, targetBranch: null, workspaceId: null },
  ],
  [
    'pushGit',
    [v('projectRoot'), v('remote'), v('targetBranch'), { pushTags: true, topic: v('topic') }],
    'push_git',
    'nothing',
    {
      workspaceId: null,
      pushTags: true,
      noVerify: false,
      forceWithLease: false,
      pushToGerrit: false,
      reviewers: null,
      cc: null,
    },
  ],
  ['getGitHubIssues', [v('projectRoot')], 'get_github_issues', 'result', { workspaceId: null }],
  ['getGitHubPullRequests', [v('projectRoot')], 'get_github_pull_requests', 'result', { workspaceId: null }],
  ['stageGitFile', [v('projectRoot'), v('path')], 'stage_git_file', 'nothing', { workspaceId: null }],
  ['unstageGitFile', [v('projectRoot'), v('path')], 'unstage_git_file', 'nothing', { workspaceId: null }],
  ['discardGitFile', [v('projectRoot'), v('path')], 'discard_git_file', 'nothing', { workspaceId: null }],
  [
    'commitGitChanges',
    [v('projectRoot'), v('message')],
    'commit_git_changes',
    'result',
    { workspaceId: null, stageAll: false },
  ],
  ['listAutomationJobs', [], 'list_automation_jobs', 'result'],
  ['getAutomationJob', [v('jobId')], 'get_automation_job', 'result'],
  ['createAutomationJob', [x], 'create_automation_job', 'result', { job: x }],
  ['updateAutomationJob', [v('jobId'), x], 'update_automation_job', 'result', { job: x }],
  ['deleteAutomationJob', [v('jobId')], 'delete_automation_job', 'nothing'],
  ['listAutomationWorkflows', [], 'list_automation_workflows', 'result'],
  ['getAutomationWorkflow', [v('workflowId')], 'get_automation_workflow', 'result'],
  ['createAutomationWorkflow', [x], 'create_automation_workflow', 'result', { workflow: x }],
  ['updateAutomationWorkflow', [v('workflowId'), x], 'update_automation_workflow', 'result', { workflow: x }],
  ['deleteAutomationWorkflow', [v('workflowId')], 'delete_automation_workflow', 'nothing'],
  ['listAutomationJobRuns', [v('jobId')], 'list_automation_job_runs', 'result'],
  ['listAutomationJobRuns', [], 'list_automation_job_runs', 'result'],
  ['getAutomationRunDetail', [v('runId')], 'get_automation_run_detail', 'result'],
  ['listAutomationRuns', [], 'list_automation_runs', 'result'],
  ['listAutomationWorkflowRuns', [v('workflowId')], 'list_automation_workflow_runs', 'result'],
  ['listAutomationWorkflowRuns', [], 'list_automation_workflow_runs', 'result'],
  ['getAutomationWorkflowRunDetail', [v('workflowRunId')], 'get_automation_workflow_run_detail', 'result'],
  ['getAutomationRuleProfile', [], 'get_automation_rule_profile', 'result'],
  ['updateAutomationRuleProfile', [x], 'update_automation_rule_profile', 'result', { profile: x }],
  [
    'updateAutomationGoalRuleConfig',
    [v('goalId'), x],
    'update_automation_goal_rule_config',
    'result',
    { ruleConfig: x },
  ],
  ['createAutomationRun', [x], 'create_automation_run', 'result', { request: x }],
  ['createAutomationRunFromJob', [x], 'create_automation_run_from_job', 'result', { request: x }],
  ['createAutomationWorkflowRun', [x], 'create_automation_workflow_run', 'result', { request: x }],
  ['startAutomationRun', [v('runId')], 'start_automation_run', 'result'],
  ['pauseAutomationRun', [v('runId')], 'pause_automation_run', 'result'],
  ['resumeAutomationRun', [v('runId')], 'resume_automation_run', 'result'],
  ['resumeAutomationWorkflowRun', [v('workflowRunId')], 'resume_automation_workflow_run', 'result'],
  ['restartAutomationRun', [v('runId')], 'restart_automation_run', 'result'],
  ['pauseAutomationGoal', [v('goalId')], 'pause_automation_goal', 'result'],
  ['resumeAutomationGoal', [v('goalId')], 'resume_automation_goal', 'result'],
  ['cancelAutomationRun', [v('runId')], 'cancel_automation_run', 'result'],
  ['deleteAutomationRun', [v('runId')], 'delete_automation_run', 'nothing'],
  ['cancelAutomationWorkflowRun', [v('workflowRunId')], 'cancel_automation_workflow_run', 'result'],
  ['deleteAutomationWorkflowRun', [v('workflowRunId')], 'delete_automation_workflow_run', 'nothing'],
  ['sendTestEmailNotification', [x], 'send_test_email_notification', 'result', { config: x }],
  [
    'localUsageStatistics',
    [{ scope: v('scope'), dateRange: v('dateRange') }],
    'local_usage_statistics',
    'result',
    { provider: 'all', workspacePath: null },
  ],
  [
    'localUsageStatistics',
    [
      {
        scope: v('scope'),
        provider: v('provider'),
        dateRange: v('dateRange'),
        workspacePath: v('workspacePath'),
        viewFields: v('viewFields'),
      },
    ],
    'local_usage_statistics',
    'result',
  ],
  [
    'listWorkspaceSessions',
    [v('workspaceId'), { cursor: v('cursor'), limit: 100 }],
    'list_workspace_sessions',
    'result',
    { query: null, limit: 100 },
  ],
  [
    'listGlobalCodexSessions',
    [],
    'list_global_codex_sessions',
    'result',
    { query: null, cursor: null, limit: null },
  ],
  [
    'listProjectRelatedCodexSessions',
    [v('workspaceId')],
    'list_project_related_codex_sessions',
    'result',
    { query: null, cursor: null, limit: null },
  ],
  [
    'getWorkspaceSessionProjectionSummary',
    [v('workspaceId')],
    'get_workspace_session_projection_summary',
    'result',
    { query: null },
  ],
  [
    'archiveWorkspaceSessions',
    [v('workspaceId'), ['s']],
    'archive_workspace_sessions',
    'result',
    { sessionIds: ['s'] },
  ],
  [
    'unarchiveWorkspaceSessions',
    [v('workspaceId'), ['s']],
    'unarchive_workspace_sessions',
    'result',
    { sessionIds: ['s'] },
  ],
  [
    'deleteWorkspaceSessions',
    [v('workspaceId'), ['s']],
    'delete_workspace_sessions',
    'result',
    { sessionIds: ['s'] },
  ],
  ['refreshProviderModels', [v('serviceType'), v('providerId')], 'refresh_provider_models', 'result'],
  ['sendApiChatMessage', [x], 'send_api_chat_message', 'result', { request: x }],
  ['stopApiChatMessage', [v('streamId')], 'stop_api_chat_message', 'result'],
  ['transcribeAudio', [x], 'transcribe_audio', 'result', { request: x }],
];

const subscriptions: [BridgeMethod, string][] = [
  ['onState', 'app-state'],
  ['onTerminal', 'terminal-line'],
  ['onStream', 'stream-chunk'],
  ['onWorkTreeChanged', 'work-tree-changed'],
  ['onApiChatStream', 'api-chat-stream'],
  ['onPtyOutput', 'pty-output'],
  ['onRuntimeLogOutput', 'runtime-log:line-appended'],
  ['onRuntimeLogStatus', 'runtime-log:status-changed'],
  ['onRuntimeLogExited', 'runtime-log:session-exited'],
];

type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
type Listen = (event: string, handler: (payload: unknown) => void) => Promise<() => void>;

function installShell(invoke: Invoke, listen: Listen = vi.fn()) {
  vi.stubGlobal('window', { __QUARROW_SHELL__: { invoke, listen } });
}

function callBridge(method: BridgeMethod, args: unknown[]): Promise<unknown> {
  return (bridge[method] as (...a: unknown[]) => Promise<unknown>)(...args);
}

afterEach(() => vi.unstubAllGlobals());

describe('page bridge', () => {
  it('has a row for every command method and a subscription row for every subscription', () => {
    const commands = Object.keys(desktopBridge).filter(
      (m) => !(SUBSCRIPTION_METHODS as readonly string[]).includes(m),
    );
    expect(new Set(rows.map((r) => r[0]))).toEqual(new Set(commands));
    expect(subscriptions.map((s) => s[0]).sort()).toEqual([...SUBSCRIPTION_METHODS].sort());
  });

  async function sentBy(method: BridgeMethod, args: unknown[]) {
    const answer = { opened: true, applied: true, other: 1 };
    const invoke = vi.fn<Invoke>().mockResolvedValue(answer);
    installShell(invoke);
    const result = await callBridge(method, args);
    expect(invoke).toHaveBeenCalledTimes(1);
    const [cmd, argObject] = invoke.mock.calls[0];
    return { cmd, argObject, result, answer };
  }

  it.each(rows)(
    '%s(%j) sends %s with keys its command reads',
    async (method, args, command, handling, filled = {}) => {
      const { cmd, argObject, result, answer } = await sentBy(method, args);
      expect(cmd).toBe(command);
      const reads = payloadArgs(command);
      const keys = reads.map((a) => a.key);
      // Only keys the command reads; a left-out parameter without a default is an absent key, not undefined.
      for (const key of Object.keys(argObject)) expect(keys).toContain(key);
      for (const a of reads) if (!a.optional) expect(Object.keys(argObject)).toContain(a.key);
      for (const [key, value] of Object.entries(argObject)) {
        const named = markerKey(value);
        if (named !== undefined) expect(named).toBe(key);
        else expect(value).toStrictEqual(filled[key]);
      }
      for (const key of Object.keys(filled)) expect(Object.keys(argObject)).toContain(key);
      // Every argument given arrives.
      const given = args.flatMap((a) =>
        a !== null && typeof a === 'object' && !Array.isArray(a) ? Object.values(a) : [a],
      );
      for (const value of given) {
        const named = markerKey(value);
        if (named !== undefined) expect(argObject[named]).toBe(value);
      }
      const expected = { result: answer, nothing: undefined, opened: true, applied: true }[handling];
      expect(result).toStrictEqual(expected);
    },
  );

  it('every command method sends exactly the keys its command reads when all its parameters are given', async () => {
    const full = new Map<BridgeMethod, boolean>();
    for (const [method, args, command] of rows) {
      const { argObject } = await sentBy(method, args);
      const keys = payloadArgs(command)
        .map((a) => a.key)
        .sort();
      full.set(method, (full.get(method) ?? false) || Object.keys(argObject).sort().join() === keys.join());
      vi.unstubAllGlobals();
    }
    const short = [...full].filter(([, isFull]) => !isFull).map(([m]) => m);
    expect(short).toEqual([]);
  });

  it('rejects with the native error text unchanged, also for opened/applied methods', async () => {
    installShell(vi.fn<Invoke>().mockRejectedValue('Assistant approval request is no longer active.'));
    await expect(bridge.respondAssistantApproval('q', 'deny')).rejects.toBe(
      'Assistant approval request is no longer active.',
    );
    await expect(bridge.openExternalUrl('https://e')).rejects.toBe(
      'Assistant approval request is no longer active.',
    );
  });

  it('answers false for an opened flag that the command reports false', async () => {
    installShell(vi.fn<Invoke>().mockResolvedValue({ opened: false }));
    await expect(bridge.revealPathInFileManager('/p')).resolves.toBe(false);
  });

  it('does not change the caller’s state when saving or appending', async () => {
    installShell(vi.fn<Invoke>().mockResolvedValue(null));
    const state = structuredClone(st);
    const request = { seeds: [structuredClone(seed)] };
    await bridge.saveTerminalState(state as never);
    await bridge.appendChatMessages(request as never);
    expect(state).toEqual(st);
    expect(request.seeds[0]).toEqual(seed);
  });

  it.each(subscriptions)(
    '%s listens to %s and hands the payload alone to the callback',
    async (method, event) => {
      const unlisten = vi.fn();
      let handler: ((payload: unknown) => void) | undefined;
      const listen = vi.fn<Listen>(async (_event, h) => {
        handler = h;
        return unlisten;
      });
      installShell(vi.fn<Invoke>(), listen);
      const callback = vi.fn();
      const off = await (bridge[method] as (cb: (p: unknown) => void) => Promise<() => void>)(callback);
      expect(listen.mock.calls[0][0]).toBe(event);
      handler?.({ a: 1 });
      expect(callback).toHaveBeenCalledWith({ a: 1 });
      expect(callback.mock.calls[0]).toHaveLength(1);
      off();
      expect(unlisten).toHaveBeenCalledTimes(1);
    },
  );

  it('chooses the implementation on every access: fallback without the shell, desktop once it appears', async () => {
    vi.stubGlobal('window', {});
    await expect(bridge.getStorageInfo()).rejects.toThrow(fallbackUnavailableText('getStorageInfo'));
    await expect(bridge.onState(() => {})).rejects.toThrow(fallbackUnavailableText('onState'));
    const invoke = vi.fn<Invoke>().mockResolvedValue({ dataDir: '/d' });
    (window as unknown as Record<string, unknown>).__QUARROW_SHELL__ = { invoke };
    await expect(bridge.getStorageInfo()).resolves.toEqual({ dataDir: '/d' });
    vi.unstubAllGlobals();
    // No window at all: not the desktop shell either.
    await expect(bridge.getSettings()).rejects.toThrow(fallbackUnavailableText('getSettings'));
  });

  it('counts the public global as the desktop shell too', async () => {
    vi.stubGlobal('window', { __QUARROW__: {} });
    const { isDesktopShell } = await import('./shell');
    expect(isDesktopShell()).toBe(true);
  });
});
