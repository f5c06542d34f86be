// The browser fallback: the bridge's implementation when the page runs without the desktop shell.
// Its answers are computed in the page and kept in local storage.

import {
  desktopBridge,
  type BridgeMethod,
  type PageBridge,
  type UsageStatisticsOptions,
} from '../bridge/desktop';
import { derivedMethods } from '../bridge/commandMethods';
import { KEYS, clone } from './fallbackState';
import {
  executeFallbackAcpCommand,
  fallbackAcpCapabilities,
  fallbackAcpCommands,
  fallbackAcpSession,
  initialAcpSession,
} from './acpCommands';
import { pickChatAttachments } from './attachmentPicker';
import {
  emptyProjectionSummary,
  emptySessionPage,
  emptyUsageStatistics,
  noSessionResults,
} from './historyUsage';
import { FallbackAutomation } from './automation';
import {
  jobRecord,
  ruleProfileRecord,
  runDetailRecord,
  runRecord,
  runViewRecord,
  workflowRecord,
  workflowRunDetailRecord,
  workflowRunRecord,
} from './automationRecords';
import { FallbackNative } from './nativeSide';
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
import { CLI_IDS } from '../clis';

/** Every member's refusal when the browser offers no local storage to keep the fallback's state in. */
export function fallbackUnavailableText(method: string): string {
  return `${method} needs the Quarrow desktop shell or the browser's local storage.`;
}

type Members = Partial<PageBridge>;

const nothing = async () => undefined;
const refuse = (text: string) => async (): Promise<never> => {
  throw new Error(text);
};
const noFiles = 'CLI settings files are only available in the desktop runtime.';
const DESKTOP_ONLY_RESTORE = '浏览器中没有回收站，无法恢复。';
// The CLIs with sample skills, and the folder each keeps them in.
const SKILL_FOLDERS: Record<string, string> = { codex: '~/.codex/skills', claude: '~/.claude/skills' };
const subscribe =
  <T>(set: () => Set<(p: T) => void>) =>
  async (listener: (p: T) => void) => {
    const own = set();
    own.add(listener);
    return () => void own.delete(listener);
  };

function pageStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** The fallback over one storage; `storage` is the page's local storage outside tests. */
export function createBrowserFallback(storage: Storage): PageBridge {
  let native: FallbackNative | null = null;
  // The state is read on first use, so merely loading the module touches no storage.
  const n = () => (native ??= new FallbackNative(storage));
  const main = {
    loadAppState: async (projectRoot) => n().loadAppState(projectRoot),
    takeStartupNotices: async () => [],
    getStorageInfo: async () => ({
      dataDir: 'Browser localStorage',
      terminalDbPath: KEYS.terminal,
      sessionPath: KEYS.state,
      contextPath: KEYS.context,
      settingsPath: KEYS.settings,
      dataDirOverrideEnv: 'QUARROW_DATA_DIR',
      dataDirOverrideActive: false,
    }),
    runChecks: async () => n().runChecks(),
    submitPrompt: async (request) => n().submitPrompt(request),
    requestReview: async (agentId) => n().requestReview(agentId),
    runAutoOrchestration: async (request) => n().runAutoOrchestration(request),
    openWorkspaceIn: async (path) => {
      window.alert(`Open workspace is only available in the desktop runtime.\n\n${path}`);
    },
    openWorkspaceFile: async (_root, path) => {
      window.alert(`Open file is only available in the desktop runtime.\n\n${path}`);
      return false;
    },
    getContextStore: async () => clone(n().context),
    getConversationHistory: async (agentId) => clone(n().context.agents[agentId]?.conversationHistory ?? []),
    onState: subscribe(() => n().stateListeners),
    onTerminal: subscribe(() => n().terminalListeners),
    onStream: subscribe(() => n().streamListeners),
    onApiChatStream: subscribe(() => n().apiListeners),
    onWorkTreeChanged: async () => () => {},
    // One page, one store: no other writer to hear of.
    onPageState: async () => () => {},
    loadPageStateRevision: async () => ({ revision: 0 }),
    onQueueChange: async () => () => {},
    // The one page holds its queue itself.
    queueChatMessage: nothing,
    loadQueuedChatMessages: async () => [],
    takeQueuedChatMessage: async () => ({ taken: true }),
    clearQueuedChatMessage: nothing,
    onPtyOutput: async () => () => {},
    onRuntimeLogOutput: async () => () => {},
    onRuntimeLogStatus: async () => () => {},
    onRuntimeLogExited: async () => () => {},
    onSecretsStatus: async () => () => {},
    // The browser keeps no secrets of the credential store: they are never loading.
    getSecretsStatus: async () => ({ state: 'ready', reason: null }),
    getSettings: async () => clone(n().settings),
    updateSettings: async (settings) => n().updateSettings(settings),
    refreshProviderModels: async (serviceType, providerId) =>
      n().refreshProviderModels(serviceType, providerId),
    sendApiChatMessage: (request) => n().sendApiChatMessage(request),
    stopApiChatMessage: async (streamId) => n().stopApiChatMessage(streamId),
    sendTestEmailNotification: async (config) => n().sendTestEmail(config),
    loadTerminalState: async () => clone(n().terminal),
    // A state an older page saved may hold no sessions.
    loadTerminalSession: async (terminalTabId) => clone(n().terminal?.chatSessions?.[terminalTabId] ?? null),
    saveTerminalState: async (state) => n().saveTerminal(state),
    appendChatMessages: nothing,
    updateChatMessageStream: nothing,
    appendChatMessageStream: nothing,
    finalizeChatMessage: nothing,
    deleteChatMessage: nothing,
    deleteChatSessionByTab: nothing,
    updateChatMessageBlocks: nothing,
    semanticRecall: async () => [],
    sendChatMessage: async (request) => n().sendChatMessage(request),
    interruptChatTurn: async () => ({
      status: 'notRunning',
      accepted: false,
      pending: false,
      message: 'Interrupt is only available in the desktop runtime.',
    }),
    // Without the native side no turn outlives the page that started it.
    listRunningTurns: async () => [],
    respondAssistantApproval: async () => false,
    setTabToolApprovalMode: nothing,
    transcribeAudio: async () => {
      throw new Error('Voice input is available only in the desktop app.');
    },
    saveGeneratedImageArtifact: async (r) => {
      const mediaType = r.mediaType || 'image/png';
      const data = r.base64Data ?? '';
      const name = r.suggestedName?.trim() || null;
      const source = `data:${mediaType};base64,${data}`;
      return {
        id: `artifact-${Date.now()}`,
        fileName: name ?? `generated-image-${typeof r.index === 'number' ? r.index : 1}.png`,
        mediaType,
        path: source,
        source,
        alt: typeof r.alt === 'string' ? r.alt : null,
        sizeBytes: Math.ceil((data.length * 3) / 4),
      };
    },
    // Without the native side only the spelling can tell two folders apart.
    findSameFolder: async () => null,
    pickWorkspaceFolder: async (path) => {
      const answer = (path ?? window.prompt('Enter a workspace folder path'))?.trim();
      if (!answer) return null;
      const name =
        answer
          .replace(/[\\/]+$/, '')
          .split(/[\\/]/)
          .pop() || answer;
      return { name, rootPath: answer };
    },
    pickChatAttachments,
    saveTextToDownloads: async (fileName, text) => {
      const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
      const link = document.createElement('a');
      link.href = url;
      link.download = fileName;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
      return `browser-download:${fileName}`;
    },
    openExternalUrl: async (url) =>
      /^https?:\/\//i.test(url) ? window.open(url, '_blank', 'noopener,noreferrer') !== null : false,
    revealPathInFileManager: async () => false,
    getCliSkills: async (cliId) =>
      !SKILL_FOLDERS[cliId]
        ? []
        : [
            ['frontend-design', 'Polished frontend interface design workflow.'],
            ['frontend-skill', 'Minimal, structured UI composition workflow.'],
          ].map(([name, description]) => ({
            name,
            displayName: name,
            description,
            path: `${SKILL_FOLDERS[cliId]}/${name}`,
            scope: 'user',
            source: 'browser-fallback',
          })),
    detectEngines: async () =>
      CLI_IDS.map((engineType) => ({
        engineType,
        installed: true,
        version: 'browser-fallback',
        binPath: null,
        error: null,
      })),
    testSshConnection: async () => ({
      reachable: false,
      authOk: false,
      pythonOk: false,
      shell: null,
      platform: null,
      detectedCliPaths: { codex: null, claude: null, gemini: null },
      errors: ['SSH 连接测试仅在桌面端运行时可用。'],
    }),
    // The native side refuses when it cannot say where a file lives; a page never can.
    getClaudeSettingsPath: refuse(noFiles),
    getCodexConfigPath: refuse(noFiles),
    getGeminiSettingsPath: refuse(noFiles),
    reloadCodexRuntimeConfig: async () => ({
      status: 'applied',
      stage: 'browser-fallback',
      restartedSessions: 0,
      message: '浏览器回退环境不需要重新加载 Codex 运行时。',
    }),
    listGlobalMcpServers: async () => [],
    listCodexMcpRuntimeServers: async () => ({ data: [] }),
    prepareCliHandoff: async (r) => {
      const files = (r.relevantFiles ?? []).map((f) => `- \`${f}\``);
      return {
        createdAt: new Date().toISOString(),
        summary: [
          '## Previous Session Handoff',
          '',
          '### Current Goal',
          String(r.latestUserPrompt || 'Continue the current task.'),
          '',
          '### Important Findings',
          String(r.latestAssistantSummary || 'No assistant conclusion was recorded.'),
          '',
          '### Changes Made',
          ...(files.length ? files : ['- None recorded']),
          '',
          '### Validation',
          '- No validation result was recorded.',
          '',
          '### Remaining Work',
          'Continue from the current workspace state.',
          '',
          '### User Constraints',
          "- Preserve the user's stated requirements.",
        ].join('\n'),
      };
    },
  } satisfies Members;
  const branch = () => n().state.workspace?.branch ?? 'main';
  const files = {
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
  const consoleOnly = refuse('运行控制台仅在桌面端运行时可用。');
  // The slash-command session lives as long as the page.
  const session = initialAcpSession();
  const catalog = {
    executeAcpCommand: async (command, cliId) =>
      executeFallbackAcpCommand(command, cliId, {
        session,
        memory: n().context,
        saveMemory: () => n().save(KEYS.context, n().context),
        agents: n().state.agents ?? [],
      }),
    getAcpCommands: async (cliId) => clone(fallbackAcpCommands(cliId)),
    getAcpSession: async () => fallbackAcpSession(session),
    getAcpCapabilities: async (cliId) => fallbackAcpCapabilities(cliId),
    localUsageStatistics: async (options: UsageStatisticsOptions) => emptyUsageStatistics(options),
    listWorkspaceSessions: async () => emptySessionPage(),
    listGlobalCodexSessions: async () => emptySessionPage(),
    listProjectRelatedCodexSessions: async () => emptySessionPage(),
    getWorkspaceSessionProjectionSummary: async (workspaceId) => emptyProjectionSummary(workspaceId),
    archiveWorkspaceSessions: async () => noSessionResults(),
    unarchiveWorkspaceSessions: async () => noSessionResults(),
    deleteWorkspaceSessions: async () => noSessionResults(),
    ensurePtySession: async () => ({ output: '', last: 0 }),
    writePtyInput: nothing,
    resizePtySession: nothing,
    closePtySession: nothing,
    runtimeLogDetectProfiles: async () => [],
    runtimeLogGetSession: async () => null,
    runtimeLogStart: consoleOnly,
    runtimeLogStop: consoleOnly,
    runtimeLogMarkExit: consoleOnly,
  } satisfies Members;
  let automation: FallbackAutomation | null = null;
  const a = () => (automation ??= new FallbackAutomation(storage));
  // The imitation keeps loose records; each answer leaves in the contract's shape.
  const jobs = {
    listAutomationJobs: async () => a().listJobs().map(jobRecord),
    getAutomationJob: async (id) => jobRecord(a().getJob(id)),
    createAutomationJob: async (job) => jobRecord(a().createJob({ ...job })),
    updateAutomationJob: async (id, job) => jobRecord(a().updateJob(id, { ...job })),
    deleteAutomationJob: async (id) => a().deleteJob(id),
    listAutomationWorkflows: async () => a().listWorkflows().map(workflowRecord),
    getAutomationWorkflow: async (id) => workflowRecord(a().getWorkflow(id)),
    createAutomationWorkflow: async (w) => workflowRecord(a().createWorkflow({ ...w })),
    updateAutomationWorkflow: async (id, w) => workflowRecord(a().updateWorkflow(id, { ...w })),
    deleteAutomationWorkflow: async (id) => a().deleteWorkflow(id),
    listAutomationJobRuns: async (jobId) => a().listJobRuns(jobId).map(runViewRecord),
    getAutomationRunDetail: async (id) => runDetailRecord(a().getRunDetail(id)),
    listAutomationRuns: async () => a().listRuns().map(runRecord),
    listAutomationWorkflowRuns: async (workflowId) => a().listWorkflowRuns(workflowId).map(workflowRunRecord),
    getAutomationWorkflowRunDetail: async (id) => workflowRunDetailRecord(a().getWorkflowRunDetail(id)),
    getAutomationRuleProfile: async () => ruleProfileRecord(a().getRuleProfile()),
    updateAutomationRuleProfile: async (profile) => ruleProfileRecord(a().updateRuleProfile(profile)),
    updateAutomationGoalRuleConfig: async (goalId, config) =>
      runRecord(a().updateGoalRuleConfig(goalId, config)),
    createAutomationRun: async (request) => runRecord(a().createRun({ ...request })),
    createAutomationRunFromJob: async (request) => runViewRecord(a().createRunFromJob({ ...request })),
    createAutomationWorkflowRun: async (request) => workflowRunRecord(a().createWorkflowRun({ ...request })),
    startAutomationRun: async (id) => runRecord(a().startRun(id)),
    pauseAutomationRun: async (id) => runRecord(a().pauseRun(id)),
    resumeAutomationRun: async (id) => runRecord(a().resumeRun(id)),
    resumeAutomationWorkflowRun: async (id) => workflowRunRecord(a().resumeWorkflowRun(id)),
    restartAutomationRun: async (id) => runRecord(a().restartRun(id)),
    pauseAutomationGoal: async (goalId) => runRecord(a().pauseGoal(goalId)),
    resumeAutomationGoal: async (goalId) => runRecord(a().resumeGoal(goalId)),
    cancelAutomationRun: async (id) => runRecord(a().cancelRun(id)),
    deleteAutomationRun: async (id) => a().deleteRun(id),
    cancelAutomationWorkflowRun: async (id) => workflowRunRecord(a().cancelWorkflowRun(id)),
    deleteAutomationWorkflowRun: async (id) => a().deleteWorkflowRun(id),
  } satisfies Members;
  // Typed as the bridge: a member the page writes itself missing, or an answer other than the
  // contract's record, fails tsc. A command sent as it is and answered by nothing here refuses.
  const fallback: PageBridge = {
    ...refusing(
      derivedMethods.map(([method]) => method),
      desktopOnlyText,
    ),
    ...main,
    ...files,
    ...catalog,
    ...jobs,
  };
  return fallback;
}

/** The refusal of a command the fallback cannot imitate. */
export function desktopOnlyText(method: string): string {
  return `${method} is only available in the desktop runtime.`;
}

/** Each member refusing with its text. */
function refusing<M extends string>(members: readonly M[], text: (member: M) => string) {
  const refusal = (member: M) => (): Promise<never> => Promise.reject(new Error(text(member)));
  // A refusal takes no argument and never answers, so it fits every member's type.
  return Object.fromEntries(members.map((m) => [m, refusal(m)])) as Record<M, () => Promise<never>>;
}

const storage = pageStorage();
// Without a storage to keep its state in, every member refuses.
export const browserFallback: PageBridge = storage
  ? createBrowserFallback(storage)
  : refusing(Object.keys(desktopBridge) as BridgeMethod[], fallbackUnavailableText);
