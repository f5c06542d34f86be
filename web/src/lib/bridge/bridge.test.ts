import { afterEach, describe, expect, it, vi } from 'vitest';
import { bridge, type BridgeMethod } from './index';
import { desktopBridge, SUBSCRIPTION_METHODS } from './desktop';
import { derivedMethods } from './commandMethods';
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

// Every method the page writes itself at least once with all its parameters given.
const rows: Row[] = [
  [
    'saveTerminalState',
    [st, 4],
    'save_terminal_state',
    'nothing',
    { state: { ...st, chatSessions: {} }, revision: 4 },
  ],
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
    { line: 1, character: 2 },
  ],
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
  [
    'getGitCommitHistory',
    [v('projectRoot')],
    'get_git_commit_history',
    'result',
    { branch: null, query: null, snapshotId: null, workspaceId: null },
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
    { workspaceId: null },
  ],
  [
    'getGitCommitDetails',
    [v('projectRoot'), v('commitHash')],
    'get_git_commit_details',
    'result',
    { workspaceId: null },
  ],
  [
    'createGitBranch',
    [v('projectRoot'), v('name')],
    'create_git_branch',
    'nothing',
    { sourceRef: null, workspaceId: null },
  ],
  ['deleteGitBranch', [v('projectRoot'), v('name')], 'delete_git_branch', 'nothing', { workspaceId: null }],
  [
    'pushGit',
    [v('projectRoot'), v('remote'), v('targetBranch'), { pushTags: true, topic: v('topic') }],
    'push_git',
    'nothing',
    {
      workspaceId: null,
      pushTags: true,
      reviewers: null,
      cc: null,
    },
  ],
  [
    'commitGitChanges',
    [v('projectRoot'), v('message')],
    'commit_git_changes',
    'result',
    { workspaceId: null },
  ],
  [
    'commitGitChanges',
    [v('projectRoot'), v('message'), { stageAll: true }, v('workspaceId')],
    'commit_git_changes',
    'result',
    { stageAll: true },
  ],
  [
    'getCodeIntelReferences',
    [v('workspaceId'), { filePath: v('filePath'), line: 1, character: 2, includeDeclaration: true }],
    'code_intel_references',
    'result',
    { line: 1, character: 2, includeDeclaration: true },
  ],
  [
    'getGitPushPreview',
    [v('projectRoot'), { remote: v('remote'), branch: v('branch'), limit: 5 }, v('workspaceId')],
    'get_git_push_preview',
    'result',
    { limit: 5 },
  ],
  [
    'getGitCommitDetails',
    [v('projectRoot'), v('commitHash'), 50, v('workspaceId')],
    'get_git_commit_details',
    'result',
    { maxDiffLines: 50 },
  ],
  [
    'createGitBranch',
    [v('projectRoot'), v('name'), v('sourceRef'), true, v('workspaceId')],
    'create_git_branch',
    'nothing',
    { checkoutAfterCreate: true },
  ],
  [
    'deleteGitBranch',
    [v('projectRoot'), v('name'), true, v('workspaceId')],
    'delete_git_branch',
    'nothing',
    { force: true },
  ],
  [
    'pushGit',
    [
      v('projectRoot'),
      v('remote'),
      v('targetBranch'),
      {
        pushTags: true,
        noVerify: true,
        forceWithLease: true,
        pushToGerrit: true,
        topic: v('topic'),
        reviewers: v('reviewers'),
        cc: v('cc'),
      },
      v('workspaceId'),
    ],
    'push_git',
    'nothing',
    { pushTags: true, noVerify: true, forceWithLease: true, pushToGerrit: true },
  ],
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
];

const subscriptions: [BridgeMethod, string][] = [
  ['onState', 'app-state'],
  ['onTerminal', 'terminal-line'],
  ['onStream', 'stream-chunk'],
  ['onWorkTreeChanged', 'work-tree-changed'],
  ['onPageState', 'terminal-state-changed'],
  ['onQueueChange', 'chat-queue-changed'],
  ['onReplyRecord', 'reply-record-changed'],
  ['onApiChatStream', 'api-chat-stream'],
  ['onPtyOutput', 'pty-output'],
  ['onRuntimeLogOutput', 'runtime-log:line-appended'],
  ['onRuntimeLogStatus', 'runtime-log:status-changed'],
  ['onRuntimeLogExited', 'runtime-log:session-exited'],
  ['onSecretsStatus', 'settings-secrets'],
  ['onSettingsChange', 'settings-changed'],
  ['onAutomationJobChange', 'automation-job-changed'],
  ['onAutomationWorkflowChange', 'automation-workflow-changed'],
  ['onAutomationRuleProfileChange', 'automation-rule-profile-changed'],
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

// The methods sent as they are: each command of the table not written by the page.
const written = new Set<string>(rows.map((r) => r[0]));
const sentAsIs = derivedMethods.filter(([method]) => !written.has(method));

describe('page bridge', () => {
  it('has a row or the command table for every command method, and a row for every subscription', () => {
    const commands = Object.keys(desktopBridge).filter(
      (m) => !(SUBSCRIPTION_METHODS as readonly string[]).includes(m),
    );
    expect(new Set([...written, ...sentAsIs.map(([m]) => m)])).toEqual(new Set(commands));
    expect(subscriptions.map((s) => s[0]).sort()).toEqual([...SUBSCRIPTION_METHODS].sort());
    // The page's own names and the camel-case names of the others, one method per command.
    expect(new Set(derivedMethods.map(([m]) => m)).size).toBe(derivedMethods.length);
  });

  it('writes no method that only sends its command’s keys in order: that one comes from the table', async () => {
    // Whether the method sends its command as it is, with the parameters `left` left out.
    const asIs = async (method: BridgeMethod, command: string, left: (a: ContractArg) => boolean) => {
      const reads = payloadArgs(command);
      const sent = await sentBy(
        method,
        reads.map((a) => (left(a) ? undefined : v(a.key))),
      ).catch(() => null);
      vi.unstubAllGlobals();
      const keys = Object.fromEntries(reads.filter((a) => !left(a)).map((a) => [a.key, v(a.key)]));
      return (
        sent !== null &&
        sent.cmd === command &&
        JSON.stringify(sent.argObject) === JSON.stringify(keys) &&
        sent.result === sent.answer
      );
    };
    const restated: string[] = [];
    for (const [method, command] of derivedMethods.filter(([m]) => written.has(m)))
      if ((await asIs(method, command, () => false)) && (await asIs(method, command, (a) => !!a.optional)))
        restated.push(method);
    expect(restated).toEqual([]);
  });

  it.each(sentAsIs)(
    '%s sends %s with its parameters under the keys the command reads, in parameter order',
    async (method, command) => {
      const reads = payloadArgs(command);
      const full = await sentBy(
        method,
        reads.map((a) => v(a.key)),
      );
      expect(full.cmd).toBe(command);
      expect(full.argObject).toStrictEqual(Object.fromEntries(reads.map((a) => [a.key, v(a.key)])));
      expect(full.result).toStrictEqual(full.answer);
      vi.unstubAllGlobals();
      // A left-out parameter is an absent key, which the native side reads as none.
      const short = await sentBy(
        method,
        reads.map((a) => (a.optional ? undefined : v(a.key))),
      );
      const required = reads.filter((a) => !a.optional).map((a) => a.key);
      expect(Object.keys(short.argObject).sort()).toEqual(required.sort());
    },
  );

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
