// The fallback's app state, turns, settings and stored conversations, answered by the page-side
// native imitation.

import { KEYS, clone } from './fallbackState';
import { nothing, subscribe, type Members, type NativeOf } from './memberKit';

export const stateMembers = (n: NativeOf) =>
  ({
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
    onPtyOutput: async () => () => {},
    onRuntimeLogOutput: async () => () => {},
    onRuntimeLogStatus: async () => () => {},
    onRuntimeLogExited: async () => () => {},
    // One page, one store: no other writer to hear of.
    onPageState: async () => () => {},
    loadPageStateRevision: async () => ({ revision: 0 }),
    onQueueChange: async () => () => {},
    onReplyRecord: async () => () => {},
    // The one page holds its queue itself.
    queueChatMessage: nothing,
    loadQueuedChatMessages: async () => [],
    clearQueuedChatMessage: nothing,
    onSecretsStatus: async () => () => {},
    // The one page is the only one that changes the settings.
    onSettingsChange: async () => () => {},
    onAutomationJobChange: async () => () => {},
    onAutomationWorkflowChange: async () => () => {},
    onAutomationRuleProfileChange: async () => () => {},
    loadSettingsRevision: async () => ({ revision: n().settingsRevision }),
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
  }) satisfies Members;
