import { afterEach, describe, expect, it, vi } from 'vitest';
import { bridge, type BridgeMethod } from './index';
import { desktopBridge, SUBSCRIPTION_METHODS } from './desktop';
import { fallbackUnavailableText } from '../fallback';

type Handling = 'result' | 'nothing' | 'opened' | 'applied';
type Row = [
  method: BridgeMethod,
  args: unknown[],
  command: string,
  sent: Record<string, unknown>,
  handling: Handling,
];

const R = 'r';
const W = 'w1';
const st = { workspaces: [], terminalTabs: [], activeTerminalTabId: 't', chatSessions: { t: { id: 's' } } };
const seed = { terminalTabId: 't', session: { id: 's', messages: [{ id: 'old' }] }, messages: [{ id: 'm' }] };
const x = { any: 1 };

// One row per command method: the call, the command it sends, the argument object, result handling.
const rows: Row[] = [
  ['loadAppState', [R, true], 'load_app_state', { projectRoot: R, refreshRuntime: true }, 'result'],
  ['loadAppState', [], 'load_app_state', {}, 'result'],
  [
    'runChecks',
    [R, 'codex', 't'],
    'run_checks',
    { projectRoot: R, cliId: 'codex', terminalTabId: 't' },
    'result',
  ],
  ['submitPrompt', [x], 'submit_prompt', { request: x }, 'result'],
  ['requestReview', ['a'], 'request_review', { agentId: 'a' }, 'result'],
  ['getContextStore', [], 'get_context_store', {}, 'result'],
  ['getConversationHistory', ['a'], 'get_conversation_history', { agentId: 'a' }, 'result'],
  ['getSettings', [], 'get_settings', {}, 'result'],
  ['updateSettings', [x], 'update_settings', { settings: x }, 'result'],
  ['getStorageInfo', [], 'get_storage_info', {}, 'result'],
  ['loadTerminalState', [], 'load_terminal_state', {}, 'result'],
  ['loadTerminalSession', ['t'], 'load_terminal_session', { terminalTabId: 't' }, 'result'],
  ['saveTerminalState', [st], 'save_terminal_state', { state: { ...st, chatSessions: {} } }, 'nothing'],
  [
    'appendChatMessages',
    [{ seeds: [seed] }],
    'append_chat_messages',
    {
      request: {
        seeds: [{ terminalTabId: 't', session: { id: 's', messages: [] }, messages: [{ id: 'm' }] }],
      },
    },
    'nothing',
  ],
  ['updateChatMessageStream', [x], 'update_chat_message_stream', { request: x }, 'nothing'],
  ['finalizeChatMessage', [x], 'finalize_chat_message', { request: x }, 'nothing'],
  ['deleteChatMessage', [x], 'delete_chat_message_record', { request: x }, 'nothing'],
  ['deleteChatSessionByTab', ['t'], 'delete_chat_session_by_tab', { terminalTabId: 't' }, 'nothing'],
  ['updateChatMessageBlocks', [x], 'update_chat_message_blocks', { request: x }, 'nothing'],
  ['semanticRecall', [x], 'semantic_recall', { request: x }, 'result'],
  ['testSshConnection', [x], 'test_ssh_connection', { connection: x }, 'result'],
  ['ensurePtySession', [x], 'ensure_pty_session', { request: x }, 'nothing'],
  ['writePtyInput', [x], 'write_pty_input', { request: x }, 'nothing'],
  ['resizePtySession', [x], 'resize_pty_session', { request: x }, 'nothing'],
  ['closePtySession', ['t'], 'close_pty_session', { terminalTabId: 't' }, 'nothing'],
  ['runtimeLogDetectProfiles', [W], 'runtime_log_detect_profiles', { workspaceId: W }, 'result'],
  [
    'runtimeLogStart',
    [W],
    'runtime_log_start',
    { workspaceId: W, profileId: null, commandOverride: null },
    'result',
  ],
  [
    'runtimeLogStart',
    [W, { profileId: 'node-dev', commandOverride: 'npm run dev' }],
    'runtime_log_start',
    { workspaceId: W, profileId: 'node-dev', commandOverride: 'npm run dev' },
    'result',
  ],
  ['runtimeLogStop', [W], 'runtime_log_stop', { workspaceId: W }, 'result'],
  ['runtimeLogGetSession', [W], 'runtime_log_get_session', { workspaceId: W }, 'result'],
  ['runtimeLogMarkExit', [W, 3], 'runtime_log_mark_exit', { workspaceId: W, exitCode: 3 }, 'result'],
  ['prepareCliHandoff', [x], 'prepare_cli_handoff', { request: x }, 'result'],
  ['saveGeneratedImageArtifact', [x], 'save_generated_image_artifact', { request: x }, 'result'],
  [
    'getCliSkills',
    ['codex', R],
    'get_cli_skills',
    { cliId: 'codex', projectRoot: R, workspaceId: null },
    'result',
  ],
  ['detectEngines', [], 'detect_engines', {}, 'result'],
  ['getClaudeSettingsPath', [], 'get_claude_settings_path', {}, 'result'],
  ['getCodexConfigPath', [], 'get_codex_config_path', {}, 'result'],
  ['getGeminiSettingsPath', [], 'get_gemini_settings_path', {}, 'result'],
  ['reloadCodexRuntimeConfig', [], 'reload_codex_runtime_config', {}, 'result'],
  ['listGlobalMcpServers', [], 'list_global_mcp_servers', {}, 'result'],
  ['listCodexMcpRuntimeServers', [], 'list_codex_mcp_runtime_servers', { workspaceId: null }, 'result'],
  ['executeAcpCommand', [x, 'claude'], 'execute_acp_command', { command: x, cliId: 'claude' }, 'result'],
  ['getAcpCommands', ['codex'], 'get_acp_commands', { cliId: 'codex' }, 'result'],
  ['getAcpSession', [], 'get_acp_session', {}, 'result'],
  ['getAcpCapabilities', ['gemini'], 'get_acp_capabilities', { cliId: 'gemini' }, 'result'],
  ['sendChatMessage', [x], 'send_chat_message', { request: x }, 'result'],
  ['runAutoOrchestration', [x], 'run_auto_orchestration', { request: x }, 'result'],
  ['interruptChatTurn', ['t', 'm'], 'interrupt_chat_turn', { terminalTabId: 't', messageId: 'm' }, 'result'],
  [
    'respondAssistantApproval',
    ['q', 'allowOnce'],
    'respond_assistant_approval',
    { request: { requestId: 'q', decision: 'allowOnce' } },
    'applied',
  ],
  [
    'setTabToolApprovalMode',
    ['t', 'auto'],
    'set_tab_tool_approval_mode',
    { request: { terminalTabId: 't', mode: 'auto' } },
    'nothing',
  ],
  [
    'saveTextToDownloads',
    ['a.md', 'c'],
    'save_text_to_downloads',
    { fileName: 'a.md', content: 'c' },
    'result',
  ],
  ['pickWorkspaceFolder', [], 'pick_workspace_folder', {}, 'result'],
  ['pickChatAttachments', [], 'pick_chat_attachments', {}, 'result'],
  [
    'searchWorkspaceFiles',
    [R, 'q'],
    'search_workspace_files',
    { projectRoot: R, query: 'q', workspaceId: null },
    'result',
  ],
  [
    'searchWorkspaceText',
    [R, { query: 'q', caseSensitive: true, wholeWord: false, isRegex: true }, W],
    'search_workspace_text',
    {
      projectRoot: R,
      query: 'q',
      caseSensitive: true,
      wholeWord: false,
      isRegex: true,
      includePattern: null,
      excludePattern: null,
      workspaceId: W,
    },
    'result',
  ],
  [
    'getCodeIntelDefinition',
    [W, { filePath: 'a.ts', line: 1, character: 2 }],
    'code_intel_definition',
    { workspaceId: W, filePath: 'a.ts', line: 1, character: 2 },
    'result',
  ],
  [
    'getCodeIntelReferences',
    [W, { filePath: 'a.ts', line: 1, character: 2 }],
    'code_intel_references',
    { workspaceId: W, filePath: 'a.ts', line: 1, character: 2, includeDeclaration: false },
    'result',
  ],
  [
    'createWorkspaceFile',
    [R, 'a'],
    'create_workspace_file',
    { projectRoot: R, relativePath: 'a', workspaceId: null },
    'nothing',
  ],
  [
    'createWorkspaceDirectory',
    [R, 'a', W],
    'create_workspace_directory',
    { projectRoot: R, relativePath: 'a', workspaceId: W },
    'nothing',
  ],
  [
    'trashWorkspaceItem',
    [R, 'a'],
    'trash_workspace_item',
    { projectRoot: R, relativePath: 'a', workspaceId: null },
    'nothing',
  ],
  [
    'listWorkspaceEntries',
    [R, ''],
    'list_workspace_entries',
    { projectRoot: R, relativePath: '', workspaceId: null },
    'result',
  ],
  ['getWorkspaceFileIndex', [R], 'get_workspace_file_index', { projectRoot: R, workspaceId: null }, 'result'],
  [
    'readWorkspacePreviewFile',
    [R, 'a'],
    'read_workspace_preview_file',
    { projectRoot: R, relativePath: 'a', workspaceId: null },
    'result',
  ],
  [
    'writeWorkspacePreviewFile',
    [R, 'a', 'text'],
    'write_workspace_preview_file',
    { projectRoot: R, relativePath: 'a', content: 'text', workspaceId: null },
    'nothing',
  ],
  [
    'listExternalAbsoluteDirectoryChildren',
    ['/d'],
    'list_external_absolute_directory_children',
    { directoryPath: '/d' },
    'result',
  ],
  ['readExternalAbsoluteFile', ['/f'], 'read_external_absolute_file', { path: '/f' }, 'result'],
  [
    'writeExternalAbsoluteFile',
    ['/f', 'c'],
    'write_external_absolute_file',
    { path: '/f', content: 'c' },
    'nothing',
  ],
  [
    'openWorkspaceIn',
    ['/p'],
    'open_workspace_in',
    { path: '/p', app: null, command: null, args: [] },
    'nothing',
  ],
  [
    'openWorkspaceIn',
    ['/p', { appName: 'zed', command: 'zed', args: ['.'] }],
    'open_workspace_in',
    { path: '/p', app: 'zed', command: 'zed', args: ['.'] },
    'nothing',
  ],
  [
    'openWorkspaceFile',
    [R, 'a'],
    'open_workspace_file',
    { projectRoot: R, path: 'a', workspaceId: null },
    'opened',
  ],
  ['revealPathInFileManager', ['/p'], 'reveal_path_in_file_manager', { path: '/p' }, 'opened'],
  ['openExternalUrl', ['https://e'], 'open_external_url', { url: 'https://e' }, 'opened'],
  ['getGitPanel', [R], 'get_git_panel', { projectRoot: R, workspaceId: null }, 'result'],
  ['getGitOverview', [R, W], 'get_git_overview', { projectRoot: R, workspaceId: W }, 'result'],
  [
    'getGitFileDiff',
    [R, 'a'],
    'get_git_file_diff',
    { projectRoot: R, path: 'a', workspaceId: null },
    'result',
  ],
  ['getGitLog', [R], 'get_git_log', { projectRoot: R, workspaceId: null }, 'result'],
  [
    'getGitCommitHistory',
    [R],
    'get_git_commit_history',
    { projectRoot: R, branch: null, query: null, offset: 0, limit: 100, snapshotId: null, workspaceId: null },
    'result',
  ],
  [
    'getGitCommitHistory',
    [R, { branch: 'main', query: 'fix', offset: 5, limit: 10, snapshotId: 's' }, W],
    'get_git_commit_history',
    { projectRoot: R, branch: 'main', query: 'fix', offset: 5, limit: 10, snapshotId: 's', workspaceId: W },
    'result',
  ],
  [
    'getGitPushPreview',
    [R, { remote: 'origin', branch: 'main' }],
    'get_git_push_preview',
    { projectRoot: R, remote: 'origin', branch: 'main', limit: 120, workspaceId: null },
    'result',
  ],
  [
    'getGitCommitDetails',
    [R, 'abc'],
    'get_git_commit_details',
    { projectRoot: R, commitHash: 'abc', maxDiffLines: 10000, workspaceId: null },
    'result',
  ],
  ['listGitBranches', [R], 'list_git_branches', { projectRoot: R, workspaceId: null }, 'result'],
  [
    'checkoutGitBranch',
    [R, 'b'],
    'checkout_git_branch',
    { projectRoot: R, name: 'b', workspaceId: null },
    'nothing',
  ],
  [
    'createGitBranch',
    [R, 'b'],
    'create_git_branch',
    { projectRoot: R, name: 'b', sourceRef: null, checkoutAfterCreate: false, workspaceId: null },
    'nothing',
  ],
  [
    'renameGitBranch',
    [R, 'a', 'b'],
    'rename_git_branch',
    { projectRoot: R, oldName: 'a', newName: 'b', workspaceId: null },
    'nothing',
  ],
  [
    'deleteGitBranch',
    [R, 'b'],
    'delete_git_branch',
    { projectRoot: R, name: 'b', force: false, workspaceId: null },
    'nothing',
  ],
  [
    'mergeGitBranch',
    [R, 'b'],
    'merge_git_branch',
    { projectRoot: R, sourceBranch: 'b', workspaceId: null },
    'nothing',
  ],
  ['fetchGit', [R], 'fetch_git', { projectRoot: R, remote: null, workspaceId: null }, 'nothing'],
  [
    'pullGit',
    [R, 'origin'],
    'pull_git',
    { projectRoot: R, remote: 'origin', targetBranch: null, pullOption: null, workspaceId: null },
    'nothing',
  ],
  [
    'syncGit',
    [R],
    'sync_git',
    { projectRoot: R, remote: null, targetBranch: null, workspaceId: null },
    'nothing',
  ],
  [
    'pushGit',
    [R, 'origin', 'main', { pushTags: true, topic: 't' }],
    'push_git',
    {
      projectRoot: R,
      remote: 'origin',
      targetBranch: 'main',
      workspaceId: null,
      pushTags: true,
      noVerify: false,
      forceWithLease: false,
      pushToGerrit: false,
      topic: 't',
      reviewers: null,
      cc: null,
    },
    'nothing',
  ],
  ['getGitHubIssues', [R], 'get_github_issues', { projectRoot: R, workspaceId: null }, 'result'],
  ['getGitHubPullRequests', [R], 'get_github_pull_requests', { projectRoot: R, workspaceId: null }, 'result'],
  ['stageGitFile', [R, 'a'], 'stage_git_file', { projectRoot: R, path: 'a', workspaceId: null }, 'nothing'],
  [
    'unstageGitFile',
    [R, 'a'],
    'unstage_git_file',
    { projectRoot: R, path: 'a', workspaceId: null },
    'nothing',
  ],
  [
    'discardGitFile',
    [R, 'a'],
    'discard_git_file',
    { projectRoot: R, path: 'a', workspaceId: null },
    'nothing',
  ],
  [
    'commitGitChanges',
    [R, 'msg'],
    'commit_git_changes',
    { projectRoot: R, message: 'msg', workspaceId: null, stageAll: false },
    'result',
  ],
  ['listAutomationJobs', [], 'list_automation_jobs', {}, 'result'],
  ['getAutomationJob', ['j'], 'get_automation_job', { jobId: 'j' }, 'result'],
  ['createAutomationJob', [x], 'create_automation_job', { job: x }, 'result'],
  ['updateAutomationJob', ['j', x], 'update_automation_job', { jobId: 'j', job: x }, 'result'],
  ['deleteAutomationJob', ['j'], 'delete_automation_job', { jobId: 'j' }, 'nothing'],
  ['listAutomationWorkflows', [], 'list_automation_workflows', {}, 'result'],
  ['getAutomationWorkflow', ['f'], 'get_automation_workflow', { workflowId: 'f' }, 'result'],
  ['createAutomationWorkflow', [x], 'create_automation_workflow', { workflow: x }, 'result'],
  [
    'updateAutomationWorkflow',
    ['f', x],
    'update_automation_workflow',
    { workflowId: 'f', workflow: x },
    'result',
  ],
  ['deleteAutomationWorkflow', ['f'], 'delete_automation_workflow', { workflowId: 'f' }, 'nothing'],
  ['listAutomationJobRuns', ['j'], 'list_automation_job_runs', { jobId: 'j' }, 'result'],
  ['getAutomationRunDetail', ['r1'], 'get_automation_run_detail', { runId: 'r1' }, 'result'],
  ['listAutomationRuns', [], 'list_automation_runs', {}, 'result'],
  ['listAutomationWorkflowRuns', ['f'], 'list_automation_workflow_runs', { workflowId: 'f' }, 'result'],
  ['listAutomationWorkflowRuns', [], 'list_automation_workflow_runs', {}, 'result'],
  [
    'getAutomationWorkflowRunDetail',
    ['wr'],
    'get_automation_workflow_run_detail',
    { workflowRunId: 'wr' },
    'result',
  ],
  ['getAutomationRuleProfile', [], 'get_automation_rule_profile', {}, 'result'],
  ['updateAutomationRuleProfile', [x], 'update_automation_rule_profile', { profile: x }, 'result'],
  [
    'updateAutomationGoalRuleConfig',
    ['g', x],
    'update_automation_goal_rule_config',
    { goalId: 'g', ruleConfig: x },
    'result',
  ],
  ['createAutomationRun', [x], 'create_automation_run', { request: x }, 'result'],
  ['createAutomationRunFromJob', [x], 'create_automation_run_from_job', { request: x }, 'result'],
  ['createAutomationWorkflowRun', [x], 'create_automation_workflow_run', { request: x }, 'result'],
  ['startAutomationRun', ['r1'], 'start_automation_run', { runId: 'r1' }, 'result'],
  ['pauseAutomationRun', ['r1'], 'pause_automation_run', { runId: 'r1' }, 'result'],
  ['resumeAutomationRun', ['r1'], 'resume_automation_run', { runId: 'r1' }, 'result'],
  [
    'resumeAutomationWorkflowRun',
    ['wr'],
    'resume_automation_workflow_run',
    { workflowRunId: 'wr' },
    'result',
  ],
  ['restartAutomationRun', ['r1'], 'restart_automation_run', { runId: 'r1' }, 'result'],
  ['pauseAutomationGoal', ['g'], 'pause_automation_goal', { goalId: 'g' }, 'result'],
  ['resumeAutomationGoal', ['g'], 'resume_automation_goal', { goalId: 'g' }, 'result'],
  ['cancelAutomationRun', ['r1'], 'cancel_automation_run', { runId: 'r1' }, 'result'],
  ['deleteAutomationRun', ['r1'], 'delete_automation_run', { runId: 'r1' }, 'nothing'],
  [
    'cancelAutomationWorkflowRun',
    ['wr'],
    'cancel_automation_workflow_run',
    { workflowRunId: 'wr' },
    'result',
  ],
  [
    'deleteAutomationWorkflowRun',
    ['wr'],
    'delete_automation_workflow_run',
    { workflowRunId: 'wr' },
    'nothing',
  ],
  ['sendTestEmailNotification', [x], 'send_test_email_notification', { config: x }, 'result'],
  [
    'localUsageStatistics',
    [{ scope: 'current', dateRange: '7d' }],
    'local_usage_statistics',
    { scope: 'current', provider: 'all', dateRange: '7d', workspacePath: null },
    'result',
  ],
  [
    'listWorkspaceSessions',
    [W, { cursor: 'c', limit: 100 }],
    'list_workspace_sessions',
    { workspaceId: W, query: null, cursor: 'c', limit: 100 },
    'result',
  ],
  [
    'listGlobalCodexSessions',
    [],
    'list_global_codex_sessions',
    { query: null, cursor: null, limit: null },
    'result',
  ],
  [
    'listProjectRelatedCodexSessions',
    [W],
    'list_project_related_codex_sessions',
    { workspaceId: W, query: null, cursor: null, limit: null },
    'result',
  ],
  [
    'getWorkspaceSessionProjectionSummary',
    [W],
    'get_workspace_session_projection_summary',
    { workspaceId: W, query: null },
    'result',
  ],
  [
    'archiveWorkspaceSessions',
    [W, ['s']],
    'archive_workspace_sessions',
    { workspaceId: W, sessionIds: ['s'] },
    'result',
  ],
  [
    'unarchiveWorkspaceSessions',
    [W, ['s']],
    'unarchive_workspace_sessions',
    { workspaceId: W, sessionIds: ['s'] },
    'result',
  ],
  [
    'deleteWorkspaceSessions',
    [W, ['s']],
    'delete_workspace_sessions',
    { workspaceId: W, sessionIds: ['s'] },
    'result',
  ],
  [
    'refreshProviderModels',
    ['claude', 'p'],
    'refresh_provider_models',
    { serviceType: 'claude', providerId: 'p' },
    'result',
  ],
  ['sendApiChatMessage', [x], 'send_api_chat_message', { request: x }, 'result'],
  ['transcribeAudio', [x], 'transcribe_audio', { request: x }, 'result'],
];

const subscriptions: [BridgeMethod, string][] = [
  ['onState', 'app-state'],
  ['onTerminal', 'terminal-line'],
  ['onStream', 'stream-chunk'],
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
  it('has 136 command methods and 8 subscriptions, and the table covers every command method', () => {
    const all = Object.keys(desktopBridge);
    const commands = all.filter((m) => !(SUBSCRIPTION_METHODS as readonly string[]).includes(m));
    expect(commands).toHaveLength(136);
    expect(all).toHaveLength(144);
    expect(new Set(rows.map((r) => r[0]))).toEqual(new Set(commands));
    expect(subscriptions.map((s) => s[0]).sort()).toEqual([...SUBSCRIPTION_METHODS].sort());
  });

  it.each(rows)('%s(%j) sends %s', async (method, args, command, sent, handling) => {
    const answer = { opened: true, applied: true, other: 1 };
    const invoke = vi.fn<Invoke>().mockResolvedValue(answer);
    installShell(invoke);
    const result = await callBridge(method, args);
    expect(invoke).toHaveBeenCalledTimes(1);
    const [cmd, argObject] = invoke.mock.calls[0];
    expect(cmd).toBe(command);
    // Exact keys: a left-out parameter without a default must be an absent key, not undefined.
    expect(Object.keys(argObject).sort()).toEqual(Object.keys(sent).sort());
    expect(argObject).toStrictEqual(sent);
    const expected = { result: answer, nothing: undefined, opened: true, applied: true }[handling];
    expect(result).toStrictEqual(expected);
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
