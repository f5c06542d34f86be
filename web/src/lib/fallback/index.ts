// The browser fallback: the bridge's implementation when the page runs without the desktop shell.
// Its answers are computed in the page and kept in local storage.

import {
  desktopBridge,
  type BridgeMethod,
  type PageBridge,
  type UsageStatisticsOptions,
} from '../bridge/desktop';
import type { AppSettings, JsonObject, PersistedTerminalState } from '../bridge/types';
import type { AcpCommand } from '../chat/slashCommands';
import { KEYS, clone } from './fallbackState';
import {
  executeFallbackAcpCommand,
  fallbackAcpCapabilities,
  fallbackAcpCommands,
  fallbackAcpSession,
  initialAcpSession,
  type ContextStore,
} from './acpCommands';
import { pickChatAttachments } from './attachmentPicker';
import {
  emptyProjectionSummary,
  emptySessionPage,
  emptyUsageStatistics,
  noSessionResults,
} from './historyUsage';
import { FallbackAutomation } from './automation';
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

/** Every member's refusal when the browser offers no local storage to keep the fallback's state in. */
export function fallbackUnavailableText(method: string): string {
  return `${method} needs the Quarrow desktop shell or the browser's local storage.`;
}

type Obj = Record<string, unknown>;
type Impl = Partial<Record<BridgeMethod, (...args: never[]) => Promise<unknown>>>;

const nothing = async () => undefined;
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
  const impl: Impl = {
    loadAppState: async (projectRoot?: string | null) => n().loadAppState(projectRoot),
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
    submitPrompt: async (request: JsonObject) => n().submitPrompt(request),
    requestReview: async (agentId: string) => n().requestReview(agentId),
    runAutoOrchestration: async (request: JsonObject) => n().runAutoOrchestration(request),
    openWorkspaceIn: async (path: string) => {
      window.alert(`Open workspace is only available in the desktop runtime.\n\n${path}`);
    },
    openWorkspaceFile: async (_root: string, path: string) => {
      window.alert(`Open file is only available in the desktop runtime.\n\n${path}`);
      return false;
    },
    getContextStore: async () => clone(n().context),
    getConversationHistory: async (agentId: string) => {
      const agents = (n().context.agents ?? {}) as Record<string, Obj>;
      return clone((agents[agentId]?.conversationHistory as unknown[]) ?? []);
    },
    onState: subscribe(() => n().stateListeners) as never,
    onTerminal: subscribe(() => n().terminalListeners) as never,
    onStream: subscribe(() => n().streamListeners) as never,
    onApiChatStream: subscribe(() => n().apiListeners) as never,
    onWorkTreeChanged: async () => () => {},
    onPtyOutput: async () => () => {},
    onRuntimeLogOutput: async () => () => {},
    onRuntimeLogStatus: async () => () => {},
    onRuntimeLogExited: async () => () => {},
    getSettings: async () => clone(n().settings),
    updateSettings: async (settings: AppSettings) => n().updateSettings(settings),
    refreshProviderModels: async (serviceType: string, providerId: string) =>
      n().refreshProviderModels(serviceType, providerId),
    sendApiChatMessage: (request: JsonObject) => n().sendApiChatMessage(request),
    stopApiChatMessage: async (streamId: string) => n().stopApiChatMessage(streamId),
    sendTestEmailNotification: async (config: JsonObject) => n().sendTestEmail(config),
    loadTerminalState: async () => clone(n().terminal) ?? null,
    loadTerminalSession: async (terminalTabId: string) => {
      const sessions = ((n().terminal as Obj | null)?.chatSessions ?? {}) as Record<string, unknown>;
      return clone(sessions[terminalTabId] ?? null);
    },
    saveTerminalState: async (state: PersistedTerminalState) => {
      n().save(KEYS.terminal, state);
      n().terminal = clone(state);
    },
    appendChatMessages: nothing,
    updateChatMessageStream: nothing,
    appendChatMessageStream: nothing,
    finalizeChatMessage: nothing,
    deleteChatMessage: nothing,
    deleteChatSessionByTab: nothing,
    updateChatMessageBlocks: nothing,
    semanticRecall: async () => [],
    sendChatMessage: async (request: JsonObject) => n().sendChatMessage(request),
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
    saveGeneratedImageArtifact: async (request: JsonObject) => {
      const r = request as Obj;
      const mediaType = String(r.mediaType ?? 'image/png');
      const data = String(r.base64Data ?? r.data ?? '');
      const name =
        typeof r.suggestedName === 'string' && r.suggestedName.trim() ? r.suggestedName.trim() : null;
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
    pickWorkspaceFolder: async (path?: string) => {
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
    saveTextToDownloads: async (fileName: string, text: string) => {
      const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
      const link = document.createElement('a');
      link.href = url;
      link.download = fileName;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
      return `browser-download:${fileName}`;
    },
    openExternalUrl: async (url: string) =>
      /^https?:\/\//i.test(url) ? window.open(url, '_blank', 'noopener,noreferrer') !== null : false,
    revealPathInFileManager: async () => false,
    getCliSkills: async (cliId: string) =>
      cliId === 'gemini'
        ? []
        : [
            ['frontend-design', 'Polished frontend interface design workflow.'],
            ['frontend-skill', 'Minimal, structured UI composition workflow.'],
          ].map(([name, description]) => ({
            name,
            displayName: name,
            description,
            path: `~/.${cliId === 'claude' ? 'claude' : 'codex'}/skills/${name}`,
            scope: 'user',
            source: 'browser-fallback',
          })),
    detectEngines: async () =>
      ['claude', 'codex', 'gemini'].map((engineType) => ({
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
    getClaudeSettingsPath: async () => null,
    getCodexConfigPath: async () => null,
    getGeminiSettingsPath: async () => null,
    reloadCodexRuntimeConfig: async () => ({
      status: 'applied',
      stage: 'browser-fallback',
      restartedSessions: 0,
      message: '浏览器回退环境不需要重新加载 Codex 运行时。',
    }),
    listGlobalMcpServers: async () => [],
    listCodexMcpRuntimeServers: async () => ({ data: [] }),
    prepareCliHandoff: async (request: JsonObject) => {
      const r = request as Obj;
      const files = Array.isArray(r.relevantFiles) ? r.relevantFiles.map((f) => `- \`${String(f)}\``) : [];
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
  };
  const refuse = (text: string) => async () => {
    throw new Error(text);
  };
  const branch = () => n().state.workspace?.branch ?? 'main';
  Object.assign(impl, {
    listWorkspaceEntries: async (_root: string, relativePath: string) => listEntries(relativePath ?? ''),
    getWorkspaceFileIndex: async () => fileIndex(),
    searchWorkspaceFiles: async (_root: string, query: string) => searchFiles(query ?? ''),
    searchWorkspaceText: async (_root: string, options: Parameters<typeof searchText>[0]) =>
      searchText(options),
    createWorkspaceFile: nothing,
    createWorkspaceDirectory: nothing,
    trashWorkspaceItem: nothing,
    listExternalAbsoluteDirectoryChildren: async () => [],
    completeFolderPath: async () => ({ homeDir: '', folder: '', folders: [], truncated: false }),
    readExternalAbsoluteFile: async () => ({ exists: false, content: '', truncated: false }),
    readWorkspacePreviewFile: async () => ({
      exists: false,
      kind: 'text',
      content: '',
      truncated: false,
      assetPath: null,
      mediaType: null,
      base64Data: null,
    }),
    getCodeIntelDefinition: refuse('Code intelligence is not available in browser runtime.'),
    getCodeIntelReferences: refuse('Code intelligence is not available in browser runtime.'),
    writeWorkspacePreviewFile: refuse('Workspace file editing is not available in browser runtime.'),
    writeExternalAbsoluteFile: refuse('External file editing is not available in browser runtime.'),
    watchWorkTree: nothing,
    getGitPanel: async () => gitPanel(branch()),
    getGitOverview: async () => ({ panel: gitPanel(branch()), log: gitLog() }),
    getGitCommitHistory: async (_root: string, options?: Parameters<typeof commitHistory>[0]) =>
      commitHistory(options),
    getGitPushPreview: async (_root: string, options: Parameters<typeof pushPreview>[0]) =>
      pushPreview(options ?? {}),
    getGitCommitDetails: async (_root: string, hash: string) => commitDetails(hash),
    listGitBranches: async () => branches(),
    getGitFileDiff: async (_root: string, path: string) => fileDiff(path),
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
    fetchGit: nothing,
    pullGit: nothing,
    syncGit: nothing,
    pushGit: nothing,
    stageGitFile: nothing,
    unstageGitFile: nothing,
    discardGitFile: nothing,
  } satisfies Impl);
  const consoleOnly = refuse('运行控制台仅在桌面端运行时可用。');
  // The slash-command session lives as long as the page.
  const session = initialAcpSession();
  Object.assign(impl, {
    executeAcpCommand: async (command: JsonObject, cliId: string) =>
      executeFallbackAcpCommand(command as unknown as AcpCommand, cliId, {
        session,
        memory: n().context as unknown as ContextStore,
        saveMemory: () => n().save(KEYS.context, n().context),
        agents: n().state.agents ?? [],
      }),
    getAcpCommands: async (cliId: string) => clone(fallbackAcpCommands(cliId)),
    getAcpSession: async () => fallbackAcpSession(session),
    getAcpCapabilities: async (cliId: string) => fallbackAcpCapabilities(cliId),
    localUsageStatistics: async (options: UsageStatisticsOptions) => emptyUsageStatistics(options),
    listWorkspaceSessions: async () => emptySessionPage(),
    listGlobalCodexSessions: async () => emptySessionPage(),
    listProjectRelatedCodexSessions: async () => emptySessionPage(),
    getWorkspaceSessionProjectionSummary: async (workspaceId: string) => emptyProjectionSummary(workspaceId),
    archiveWorkspaceSessions: async () => noSessionResults(),
    unarchiveWorkspaceSessions: async () => noSessionResults(),
    deleteWorkspaceSessions: async () => noSessionResults(),
    ensurePtySession: nothing,
    writePtyInput: nothing,
    resizePtySession: nothing,
    closePtySession: nothing,
    runtimeLogDetectProfiles: async () => [],
    runtimeLogGetSession: async () => null,
    runtimeLogStart: consoleOnly,
    runtimeLogStop: consoleOnly,
    runtimeLogMarkExit: consoleOnly,
  } satisfies Impl);
  let automation: FallbackAutomation | null = null;
  const a = () => (automation ??= new FallbackAutomation(storage));
  Object.assign(impl, {
    listAutomationJobs: async () => a().listJobs(),
    getAutomationJob: async (id: string) => a().getJob(id),
    createAutomationJob: async (job: Obj) => a().createJob(job),
    updateAutomationJob: async (id: string, job: Obj) => a().updateJob(id, job),
    deleteAutomationJob: async (id: string) => a().deleteJob(id),
    listAutomationWorkflows: async () => a().listWorkflows(),
    getAutomationWorkflow: async (id: string) => a().getWorkflow(id),
    createAutomationWorkflow: async (w: Obj) => a().createWorkflow(w),
    updateAutomationWorkflow: async (id: string, w: Obj) => a().updateWorkflow(id, w),
    deleteAutomationWorkflow: async (id: string) => a().deleteWorkflow(id),
    listAutomationJobRuns: async (jobId?: string | null) => a().listJobRuns(jobId),
    getAutomationRunDetail: async (id: string) => a().getRunDetail(id),
    listAutomationRuns: async () => a().listRuns(),
    listAutomationWorkflowRuns: async (workflowId?: string | null) => a().listWorkflowRuns(workflowId),
    getAutomationWorkflowRunDetail: async (id: string) => a().getWorkflowRunDetail(id),
    getAutomationRuleProfile: async () => a().getRuleProfile(),
    updateAutomationRuleProfile: async (profile: Obj) => a().updateRuleProfile(profile),
    updateAutomationGoalRuleConfig: async (goalId: string, config: Obj) =>
      a().updateGoalRuleConfig(goalId, config),
    createAutomationRun: async (request: Obj) => a().createRun(request),
    createAutomationRunFromJob: async (request: Obj) => a().createRunFromJob(request),
    createAutomationWorkflowRun: async (request: Obj) => a().createWorkflowRun(request),
    startAutomationRun: async (id: string) => a().startRun(id),
    pauseAutomationRun: async (id: string) => a().pauseRun(id),
    resumeAutomationRun: async (id: string) => a().resumeRun(id),
    resumeAutomationWorkflowRun: async (id: string) => a().resumeWorkflowRun(id),
    restartAutomationRun: async (id: string) => a().restartRun(id),
    pauseAutomationGoal: async (goalId: string) => a().pauseGoal(goalId),
    resumeAutomationGoal: async (goalId: string) => a().resumeGoal(goalId),
    cancelAutomationRun: async (id: string) => a().cancelRun(id),
    deleteAutomationRun: async (id: string) => a().deleteRun(id),
    cancelAutomationWorkflowRun: async (id: string) => a().cancelWorkflowRun(id),
    deleteAutomationWorkflowRun: async (id: string) => a().deleteWorkflowRun(id),
  } satisfies Impl);
  // Exactly the bridge's members: a missing one shows in the member test, not as a silent refusal.
  const members = (Object.keys(desktopBridge) as BridgeMethod[])
    .filter((method) => impl[method])
    .map((method) => [method, impl[method]]);
  return Object.fromEntries(members) as unknown as PageBridge;
}

const storage = pageStorage();
export const browserFallback: PageBridge = storage
  ? createBrowserFallback(storage)
  : (Object.fromEntries(
      (Object.keys(desktopBridge) as BridgeMethod[]).map((m) => [
        m,
        () => Promise.reject(new Error(fallbackUnavailableText(m))),
      ]),
    ) as unknown as PageBridge);
