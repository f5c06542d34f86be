// The page store: the one shared state of the workbench and the actions that change it.

import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { bridge as pageBridge, type PageBridge } from '../bridge';
import type {
  AgentTransportSession,
  AppStateDto,
  ChatImageArtifact,
  ChatMessageBlock,
  PersistedChatAttachment,
  PersistedConversationSession,
  PersistedTerminalState,
  SelectedCli,
} from '../bridge/types';
import { copyAttachments, isCliId, isImageAttachment, promptWithFileReferences } from '../chat/attachments';
import { classifyCliText, normalizeCliText } from '../chat/cliText';
import {
  compactSession,
  computeLivePlans,
  computeSubagents,
  livePlanOfMessage,
  recentTurnsFor,
  withTabSubagents,
  workingMemoryOf,
} from './chatContext';
import { createChatCommandActions } from './chatCommands';
import { createGitPanelActions } from './gitPanel';
import { createGitTabActions, initialGitTabState } from './git/gitTab';
import { createGitWorkbenchActions, initialGitWorkbenchState } from './git/workbench';
import { failureText, type StoreKit } from './storeKit';
import { createWorkspaceTabActions } from './workspaceTabs';
import type { PageState, PageStore, SendOverrides } from './pageTypes';
import {
  appendAgentRoleSection,
  extractInlineImages,
  isGoalCommand,
  withHandoffSummary,
} from './chatTurnText';
import { notifyTurnCompletion as showCompletionNotice, type CompletionNotice } from './desktopNotices';
import {
  INTERRUPTED_NO_TEXT,
  PersistenceChannels,
  StreamWatchdog,
  idleLimitMs,
  recoverStaleStreams,
  type Snapshot,
} from './persistence';
import { projectAppState } from './projection';
import {
  defaultCliForNewTabs,
  makeRecordId,
  newSession,
  normalizeSelectedAgent,
  normalizeTab,
  normalizeTransportSession,
  normalizeWorkspace,
  nowIso,
  placeholderWorkspaceFor,
  resetTransportSession,
  resolveCli,
  resolveSelectedAgent,
  takeOverSession,
  transportKindOf,
  type ChatMessage,
  type ChatSessionRecord,
  type TerminalTabRecord,
  type WorkspaceRecord,
} from './records';

export const SEND_FAILED_TEXT = 'Error: failed to send message';

/** The failure text of a turn that did not start, with the native side's reason after it. */
export function turnFailedText(base: string, error: unknown): string {
  const reason = typeof error === 'string' || error instanceof Error ? failureText(error).trim() : '';
  return reason ? `${base}: ${reason}` : base;
}
export const AUTO_FAILED_TEXT = 'Error: failed to start auto orchestration';
export const USER_INTERRUPTED_TEXT = '用户中断回复';
export const HANDOFF_PREPARING_REFUSAL = 'Handoff context is still being prepared.';
export const HANDOFF_FAILED_REFUSAL = 'Handoff preparation failed. Dismiss it or switch CLI to retry.';
export const IMAGES_UNSUPPORTED_REFUSAL =
  'Only Codex, Claude Code, and Gemini currently support image attachments. Switch to one of them before sending images.';
export const QUEUED_NOT_SENT_TITLE = 'Queued message not sent';

const TERMINAL_LINES_KEPT = 200;
/** The active tab's newest messages that start-up reads first: more than its first screen shows. */
const FIRST_SCREEN_MESSAGES = 60;

export type {
  ChatFilePreviewState,
  ChatTurnActions,
  FloatingNotification,
  PageActions,
  PageState,
  PageStore,
  QueuedChatMessage,
  QueueResult,
  SendOverrides,
} from './pageTypes';

export function initialPageState(): PageState {
  return {
    appState: null,
    settings: null,
    busyAction: null,
    persistenceIssue: null,
    floatingNotifications: [],
    acpCapabilitiesByCli: {},
    acpCapabilityStatusByCli: {},
    cliSkillsByContext: {},
    cliSkillStatusByContext: {},
    workspaces: [],
    terminalTabs: [],
    activeTerminalTabId: null,
    chatSessions: {},
    gitPanelsByWorkspace: {},
    gitCommitMessageByWorkspace: {},
    gitCommitLoadingByWorkspace: {},
    gitCommitErrorByWorkspace: {},
    gitWorkbenchOpen: false,
    ...initialGitWorkbenchState(),
    ...initialGitTabState(),
    queuedChatByTab: {},
    livePlanByTab: {},
    tabSubagentsByTab: {},
    chatFilePreviewsByTab: {},
  };
}

export interface PageStoreDeps {
  bridge?: PageBridge;
  /** False stands for "no page window": channels start at once, no timers. */
  inPageWindow?: () => boolean;
  notifyTurnCompletion?: (notice: CompletionNotice) => Promise<boolean>;
}

export interface PageStoreHandle {
  store: StoreApi<PageStore>;
  persistence: PersistenceChannels;
  watchdog: StreamWatchdog;
}

/** The message a stream operation acts on: by id, else the single streaming assistant reply. */
export function findTargetIndex(session: ChatSessionRecord, messageId: string): number {
  const byId = session.messages.findIndex((m) => m.id === messageId);
  if (byId >= 0) return byId;
  const streaming = session.messages
    .map((m, i) => ({ m, i }))
    .filter(({ m }) => m.role === 'assistant' && m.isStreaming);
  return streaming.length === 1 ? streaming[0].i : -1;
}

function hasImage(attachments: PersistedChatAttachment[] | null | undefined): boolean {
  return (attachments ?? []).some((att) => isImageAttachment(att));
}

function highestSummaryVersion(session: ChatSessionRecord): number | null {
  if (session.compactedSummaries.length === 0) return null;
  return Math.max(...session.compactedSummaries.map((s) => s.version));
}

export function createPageStore(deps: PageStoreDeps = {}): PageStoreHandle {
  const bridge = deps.bridge ?? pageBridge;
  const inPageWindow = deps.inPageWindow ?? (() => typeof window !== 'undefined');
  const notify = deps.notifyTurnCompletion ?? showCompletionNotice;
  // Assigned once further down; the channels and the watchdog reach it only after that.
  // eslint-disable-next-line prefer-const
  let store!: StoreApi<PageStore>;

  const persistence = new PersistenceChannels({
    saveTerminalState: (state: PersistedTerminalState) => bridge.saveTerminalState(state),
    publishIssue: (text) => {
      if (store.getState().persistenceIssue !== text) store.setState({ persistenceIssue: text });
    },
    inPageWindow,
  });

  const snapshotOf = (s: PageState): Snapshot => ({
    workspaces: s.workspaces,
    terminalTabs: s.terminalTabs,
    activeTerminalTabId: s.activeTerminalTabId,
    chatSessions: s.chatSessions,
  });
  const saveNow = () => persistence.queueTerminalStateSave(snapshotOf(store.getState()));
  const saveAfterDraftDelay = () =>
    persistence.queueTerminalStateSaveDebounced(() => snapshotOf(store.getState()));

  const watchdog = new StreamWatchdog({
    read: () => {
      const s = store.getState();
      return {
        terminalTabs: s.terminalTabs,
        chatSessions: s.chatSessions,
        processTimeoutMs: s.settings?.processTimeoutMs,
      };
    },
    storeRecovery: (tabs, sessions) => {
      store.setState((s) => ({
        terminalTabs: tabs,
        chatSessions: sessions,
        livePlanByTab: computeLivePlans(sessions),
        tabSubagentsByTab: computeSubagents(sessions),
        busyAction: s.busyAction === 'chat' ? null : s.busyAction,
      }));
      const s = store.getState();
      persistence.queueTerminalStateSave({
        workspaces: s.workspaces,
        terminalTabs: tabs,
        activeTerminalTabId: s.activeTerminalTabId,
        chatSessions: sessions,
      });
    },
    inPageWindow,
  });

  const reproject = (s: PageState, patch: Partial<PageState>): AppStateDto | null =>
    projectAppState(
      s.appState,
      patch.workspaces ?? s.workspaces,
      patch.terminalTabs ?? s.terminalTabs,
      patch.activeTerminalTabId !== undefined ? patch.activeTerminalTabId : s.activeTerminalTabId,
    );

  const updateTab = (tabId: string, change: (tab: TerminalTabRecord) => TerminalTabRecord) => {
    store.setState((s) => ({ terminalTabs: s.terminalTabs.map((t) => (t.id === tabId ? change(t) : t)) }));
  };

  const queueFinalize = (
    tabId: string,
    message: ChatMessage,
    session: ChatSessionRecord,
    transportSession: AgentTransportSession | null,
  ) => {
    const request = {
      terminalTabId: tabId,
      messageId: message.id,
      rawContent: message.rawContent ?? message.content,
      content: message.content,
      contentFormat: message.contentFormat ?? null,
      blocks: message.blocks ?? null,
      transportKind: message.transportKind ?? null,
      transportSession,
      exitCode: message.exitCode ?? null,
      durationMs: message.durationMs ?? null,
      promptTokens: message.promptTokens ?? null,
      completionTokens: message.completionTokens ?? null,
      totalTokens: message.totalTokens ?? null,
      updatedAt: session.updatedAt,
    };
    persistence.enqueueChatRecordWrite(() => bridge.finalizeChatMessage(request));
  };

  const queueAppend = (
    seeds: { terminalTabId: string; session: ChatSessionRecord; messages: ChatMessage[] }[],
  ) => {
    const request = { seeds };
    persistence.enqueueChatRecordWrite(() => bridge.appendChatMessages(request));
  };

  // Tabs whose stored session start-up read whole, and the hydrations under way.
  const loadedAtStart = new Set<string>();
  const hydrations = new Map<string, Promise<void>>();

  /** A session whose stored messages were not loaded: the stored ones first, then what the page added since. */
  const withStoredMessages = (
    tab: TerminalTabRecord,
    incoming: ChatSessionRecord,
    current: ChatSessionRecord,
  ): ChatSessionRecord => {
    // Start-up finalises every stored streaming reply; these were not in the page then.
    const recovered = recoverStaleStreams(
      [{ ...tab, status: 'idle' }],
      { [tab.id]: incoming },
      idleLimitMs(store.getState().settings?.processTimeoutMs),
      true,
      Date.now(),
    ).sessions[tab.id];
    const known = new Set(recovered.messages.map((m) => m.id));
    const added = current.messages.filter((m) => !known.has(m.id));
    const later = Date.parse(current.updatedAt) > Date.parse(recovered.updatedAt);
    return {
      ...recovered,
      messages: added.length > 0 ? [...recovered.messages, ...added] : recovered.messages,
      updatedAt: later ? current.updatedAt : recovered.updatedAt,
    };
  };

  const hydrate = async (tabId: string): Promise<void> => {
    const asked = store.getState().chatSessions[tabId]?.id;
    let stored;
    try {
      stored = await bridge.loadTerminalSession(tabId);
    } catch (error) {
      persistence.reportPersistenceIssue('terminalState', error);
      return;
    }
    persistence.reportPersistenceIssue('terminalState');
    const s = store.getState();
    const tab = s.terminalTabs.find((t) => t.id === tabId);
    const current = s.chatSessions[tabId];
    // A session reset while the read ran is not the one read for: the read is dropped.
    if (!tab || (current && asked !== undefined && current.id !== asked)) return;
    let incoming: ChatSessionRecord;
    if (!stored) {
      if (!current?.messagesPending) return;
      // Nothing stored after all: the page's own messages are the whole session.
      incoming = { ...current };
      delete incoming.messagesPending;
    } else {
      const ws = s.workspaces.find((w) => w.id === tab.workspaceId) ?? placeholderWorkspaceFor(stored, tab);
      incoming = takeOverSession(stored, tab, ws);
      if (current?.messagesPending) incoming = withStoredMessages(tab, incoming, current);
      else {
        const later = current && Date.parse(incoming.updatedAt) > Date.parse(current.updatedAt);
        if (current && incoming.messages.length <= current.messages.length && !later) return;
      }
    }
    store.setState((st) => {
      const chatSessions = { ...st.chatSessions, [tabId]: incoming };
      return {
        chatSessions,
        livePlanByTab: computeLivePlans(chatSessions),
        tabSubagentsByTab: computeSubagents(chatSessions),
      };
    });
  };

  const messagesPending = (tabId: string) => store.getState().chatSessions[tabId]?.messagesPending === true;

  const renameMessage = (tabId: string, fromId: string, toId: string) => {
    if (fromId === toId) return;
    store.setState((s) => {
      const session = s.chatSessions[tabId];
      if (!session || !session.messages.some((m) => m.id === fromId)) return {};
      const chatSessions = {
        ...s.chatSessions,
        [tabId]: {
          ...session,
          messages: session.messages.map((m) => (m.id === fromId ? { ...m, id: toId } : m)),
        },
      };
      return { chatSessions, tabSubagentsByTab: computeSubagents(chatSessions) };
    });
    saveNow();
  };

  const failTurn = (tabId: string, assistantId: string, text: string) => {
    let finalized: { message: ChatMessage; session: ChatSessionRecord } | null = null;
    store.setState((s) => {
      const session = s.chatSessions[tabId];
      const terminalTabs = s.terminalTabs.map((t) =>
        t.id === tabId ? { ...t, status: 'idle' as const } : t,
      );
      if (!session) return { terminalTabs, busyAction: null };
      const messages = session.messages.map((m) =>
        m.id === assistantId
          ? {
              ...m,
              content: text,
              rawContent: text,
              contentFormat: 'log' as const,
              blocks: [{ kind: 'status', level: 'error', text }],
              isStreaming: false,
              exitCode: 1,
            }
          : m,
      );
      const next = { ...session, messages };
      const chatSessions = { ...s.chatSessions, [tabId]: next };
      const message = messages.find((m) => m.id === assistantId);
      if (message) finalized = { message, session: next };
      return {
        terminalTabs,
        chatSessions,
        busyAction: null,
        tabSubagentsByTab: computeSubagents(chatSessions),
      };
    });
    saveNow();
    const done = finalized as { message: ChatMessage; session: ChatSessionRecord } | null;
    if (done) queueFinalize(tabId, done.message, done.session, null);
    watchdog.ensure();
    sendQueued(tabId);
  };

  const showQueuedRefusal = (message: string) => {
    store.getState().upsertFloatingNotification({
      id: `queued-refusal-${Date.now()}`,
      eyebrow: 'Chat',
      title: QUEUED_NOT_SENT_TITLE,
      message,
      tone: 'error',
    });
  };

  // The queued message leaves the queue before its send; if that send does not start, its text and
  // attachments go back into the draft so nothing the user wrote is lost.
  const sendQueued = (tabId: string) => {
    const queued = store.getState().queuedChatByTab[tabId];
    if (!queued) return;
    store.setState((s) => {
      const rest = { ...s.queuedChatByTab };
      delete rest[tabId];
      return { queuedChatByTab: rest };
    });
    const restore = (refusal: string | null) => {
      if (store.getState().terminalTabs.some((t) => t.id === tabId)) {
        updateTab(tabId, (t) => ({
          ...t,
          draftPrompt: [queued.text, t.draftPrompt].filter((p) => p.trim() !== '').join('\n\n'),
          draftAttachments: [...(copyAttachments(queued.attachments) ?? []), ...t.draftAttachments],
        }));
        saveAfterDraftDelay();
      }
      if (refusal) showQueuedRefusal(refusal);
    };
    setTimeout(() => {
      startTurn(tabId, queued.text, {
        cliIdOverride: queued.cliId,
        attachmentsOverride: queued.attachments,
        selectedAgentOverride: queued.selectedAgent,
      }).then(
        (started) => {
          if (!started) restore(null);
        },
        (error: unknown) => restore(error instanceof Error ? error.message : String(error)),
      );
    }, 0);
  };

  /** Starts a turn; answers false when it returned without starting one. */
  const startTurn = async (
    tabId: string,
    text?: string | null,
    overrides: SendOverrides = {},
  ): Promise<boolean> => {
    // The turn's context is derived from the whole conversation.
    if (messagesPending(tabId)) await store.getState().hydrateTerminalSession(tabId);
    const s = store.getState();
    const tab = s.terminalTabs.find((t) => t.id === tabId);
    const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
    const session = tab && s.chatSessions[tabId];
    if (!tab || !workspace || !session) return false;
    const selectedCli = overrides.cliIdOverride || tab.selectedCli;
    const cli = resolveCli(selectedCli, workspace.activeAgent);
    const sendsDraft = text === null || text === undefined;
    const typed = (sendsDraft ? tab.draftPrompt : text).trim();
    const goal = isGoalCommand(selectedCli, typed);
    const attachments = goal
      ? []
      : (copyAttachments(overrides.attachmentsOverride ?? tab.draftAttachments) ?? []);
    const display = goal ? typed : promptWithFileReferences(typed, attachments);
    const agent = resolveSelectedAgent(
      overrides.selectedAgentOverride ?? tab.selectedAgent,
      s.settings?.customAgents,
    );
    const prompt = goal ? typed : appendAgentRoleSection(display, agent);
    const imageSources = attachments.filter((a) => isImageAttachment(a)).map((a) => a.source);

    if ((typed === '' && attachments.length === 0) || tab.status === 'streaming') return false;
    if (tab.handoff?.status === 'preparing') throw new Error(HANDOFF_PREPARING_REFUSAL);
    if (tab.handoff?.status === 'failed') throw new Error(HANDOFF_FAILED_REFUSAL);
    if (imageSources.length > 0 && !isCliId(selectedCli)) throw new Error(IMAGES_UNSUPPORTED_REFUSAL);

    const auto = selectedCli === 'auto';
    const now = nowIso();
    const transport = tab.transportSessions[cli] ?? null;
    const kind = auto ? null : (transport?.kind ?? transportKindOf(cli));
    const userMessage: ChatMessage = {
      id: makeRecordId('msg'),
      role: 'user',
      cliId: auto ? null : cli,
      selectedAgent: agent,
      timestamp: now,
      content: display,
      rawContent: prompt,
      transportKind: kind,
      blocks: null,
      attachments: copyAttachments(attachments),
      isStreaming: false,
      durationMs: null,
      exitCode: null,
    };
    const assistantMessage: ChatMessage = {
      id: makeRecordId('msg'),
      role: 'assistant',
      cliId: auto ? 'claude' : cli,
      timestamp: now,
      content: '',
      rawContent: '',
      contentFormat: 'plain',
      transportKind: auto ? 'claude-cli' : kind,
      blocks: auto
        ? [
            {
              kind: 'orchestrationPlan',
              title: 'Auto orchestration by Claude',
              goal: prompt,
              summary: 'Preparing the execution plan.',
              status: 'planning',
            },
          ]
        : null,
      isStreaming: true,
      durationMs: null,
      exitCode: null,
    };
    const previousMessages = session.messages;

    store.setState((st) => {
      const terminalTabs = st.terminalTabs.map((t) =>
        t.id === tabId
          ? {
              ...t,
              ...(sendsDraft ? { draftPrompt: '', draftAttachments: [], selectedAgent: null } : {}),
              status: 'streaming' as const,
            }
          : t,
      );
      const current = st.chatSessions[tabId];
      const chatSessions = {
        ...st.chatSessions,
        [tabId]: {
          ...current,
          messages: [...current.messages, userMessage, assistantMessage],
          updatedAt: nowIso(),
        },
      };
      const patch: Partial<PageState> = { terminalTabs, chatSessions, busyAction: 'chat' };
      if (!auto) {
        const livePlanByTab = { ...st.livePlanByTab };
        delete livePlanByTab[tabId];
        patch.livePlanByTab = livePlanByTab;
        patch.tabSubagentsByTab = computeSubagents(chatSessions);
      }
      return patch;
    });
    saveNow();
    queueAppend([
      {
        terminalTabId: tabId,
        session: store.getState().chatSessions[tabId],
        messages: [userMessage, assistantMessage],
      },
    ]);
    watchdog.ensure();

    if (auto) {
      try {
        const id = await bridge.runAutoOrchestration({
          terminalTabId: tabId,
          workspaceId: workspace.id,
          assistantMessageId: assistantMessage.id,
          prompt,
          projectRoot: workspace.rootPath,
          projectName: workspace.name,
          recentTurns: recentTurnsFor('claude', previousMessages),
          planMode: tab.planMode,
          fastMode: tab.fastMode,
          effortLevel: tab.effortLevel,
          modelOverrides: tab.modelOverrides,
          permissionOverrides: tab.permissionOverrides,
        });
        if (typeof id === 'string' && id) renameMessage(tabId, assistantMessage.id, id);
      } catch (error) {
        failTurn(tabId, assistantMessage.id, turnFailedText(AUTO_FAILED_TEXT, error));
      }
      return true;
    }

    const handoff = tab.handoff;
    const usesHandoff =
      handoff?.status === 'ready' && handoff.toCli === cli && Boolean(handoff.summary?.trim());
    const request = {
      cliId: cli,
      terminalTabId: tabId,
      workspaceId: workspace.id,
      assistantMessageId: assistantMessage.id,
      prompt: usesHandoff && handoff?.summary ? withHandoffSummary(handoff.summary, prompt) : prompt,
      projectRoot: workspace.rootPath,
      projectName: workspace.name,
      recentTurns: recentTurnsFor(cli, previousMessages),
      writeMode: !tab.planMode,
      planMode: tab.planMode,
      fastMode: tab.fastMode,
      effortLevel: tab.effortLevel,
      modelOverride: tab.modelOverrides[cli] ?? null,
      permissionOverride: tab.permissionOverrides[cli] ?? null,
      imageAttachments: imageSources.length > 0 ? imageSources : null,
      transportSession: transport,
    };
    let answeredId: string;
    try {
      try {
        answeredId = await bridge.sendChatMessage(request);
      } catch (error) {
        if (!transport?.threadId) throw error;
        updateTab(tabId, (t) => {
          const existing = t.transportSessions[cli];
          if (!existing) return t;
          return {
            ...t,
            transportSessions: { ...t.transportSessions, [cli]: resetTransportSession(existing) },
          };
        });
        saveNow();
        answeredId = await bridge.sendChatMessage({ ...request, transportSession: null });
      }
    } catch (error) {
      // The reason says what to do (a folder that went, a CLI not found); the bare text would not.
      failTurn(tabId, assistantMessage.id, turnFailedText(SEND_FAILED_TEXT, error));
      return true;
    }
    if (typeof answeredId === 'string' && answeredId) renameMessage(tabId, assistantMessage.id, answeredId);
    if (usesHandoff && handoff) {
      const current = store.getState().terminalTabs.find((t) => t.id === tabId);
      if (current?.handoff?.id === handoff.id) {
        updateTab(tabId, (t) => (t.handoff ? { ...t, handoff: { ...t.handoff, status: 'consumed' } } : t));
        saveNow();
      }
    }
    return true;
  };

  const completionNoticeFor = (
    s: PageState,
    tabId: string,
    messageId: string,
    finalContent: string | null,
    exitCode: number | null,
    durationMs: number | null,
  ): CompletionNotice | null => {
    if (!s.settings?.notifyOnTerminalCompletion) return null;
    const tab = s.terminalTabs.find((t) => t.id === tabId);
    const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
    const session = s.chatSessions[tabId];
    if (!tab || !workspace || !session) return null;
    const index = findTargetIndex(session, messageId);
    const message = index >= 0 ? session.messages[index] : undefined;
    if (!message || message.role !== 'assistant') return null;
    const rootName = workspace.rootPath.split(/[/\\]/).filter(Boolean).pop() ?? workspace.rootPath;
    return {
      cliId: message.cliId || resolveCli(tab.selectedCli, workspace.activeAgent),
      workspaceName: workspace.name || rootName,
      tabTitle: tab.title,
      exitCode,
      content: finalContent || message.rawContent || message.content,
      durationMs,
    };
  };

  store = createStore<PageStore>()((set, get) => {
    const kit: StoreKit = {
      bridge,
      get,
      set,
      saveNow,
      saveAfterDraftDelay,
      enqueue: (task) => persistence.enqueueChatRecordWrite(task),
      queueSeed: (tabId, session, messages) => queueAppend([{ terminalTabId: tabId, session, messages }]),
      reproject,
    };
    return {
      ...initialPageState(),
      ...createWorkspaceTabActions(kit),
      ...createChatCommandActions(kit),
      ...createGitPanelActions(kit),
      ...createGitWorkbenchActions(kit),
      ...createGitTabActions(kit),

      setAppState(appState) {
        set((s) => ({
          appState: projectAppState(appState, s.workspaces, s.terminalTabs, s.activeTerminalTabId),
        }));
      },

      appendTerminalLine(agentId, line) {
        set((s) => {
          if (!s.appState) return {};
          const lines = [...(s.appState.terminalByAgent?.[agentId] ?? []), line].slice(-TERMINAL_LINES_KEPT);
          return {
            appState: {
              ...s.appState,
              terminalByAgent: { ...(s.appState.terminalByAgent ?? {}), [agentId]: lines },
            },
          };
        });
      },

      async updateSettings(settings) {
        const saved = await bridge.updateSettings(settings);
        set({ settings: saved });
        const root = saved?.projectRoot?.trim();
        if (root) {
          try {
            get().setAppState(await bridge.loadAppState(root, true));
          } catch {
            // The settings are saved; a failed refresh keeps the previous application state.
          }
        }
        return saved;
      },

      async loadInitialState(projectRoot) {
        const appState = await bridge.loadAppState(projectRoot ?? undefined);
        let stored: PersistedTerminalState | null = null;
        try {
          // What the first screen shows: the rest is read once it is painted, or when shown.
          stored = await bridge.loadTerminalState(FIRST_SCREEN_MESSAGES);
          persistence.reportPersistenceIssue('terminalState');
        } catch (error) {
          persistence.reportPersistenceIssue('terminalState', error);
          // Saving now would replace what is stored with a freshly seeded state.
          persistence.savingBlocked = true;
        }

        let workspaces: WorkspaceRecord[];
        let tabs: TerminalTabRecord[];
        let activeId: string | null;
        let storedSessions: Record<string, PersistedConversationSession> = {};
        let sessions: Record<string, ChatSessionRecord> = {};
        let seeded = false;
        const ws0 = appState.workspace;

        if (stored && stored.workspaces.length > 0) {
          workspaces = stored.workspaces.map((w) => normalizeWorkspace(w));
          tabs = (stored.terminalTabs ?? []).map((t) => {
            const ws =
              workspaces.find((w) => w.id === t.workspaceId) ??
              normalizeWorkspace({ id: t.workspaceId, rootPath: t.workspaceId, name: t.title });
            return normalizeTab(t, ws);
          });
          activeId = stored.activeTerminalTabId ?? null;
          storedSessions = stored.chatSessions ?? {};
        } else {
          const ws = normalizeWorkspace({
            rootPath: ws0.projectRoot,
            name: ws0.projectName,
            branch: ws0.branch,
            currentWriter: ws0.currentWriter,
            activeAgent: ws0.activeAgent,
            dirtyFiles: ws0.dirtyFiles,
            failingChecks: ws0.failingChecks,
            lastSnapshot: ws0.lastSnapshot ?? null,
          });
          const cli = (['auto', 'codex', 'claude', 'gemini'] as const).find((c) => c === ws0.activeAgent);
          const tab = normalizeTab({ title: ws.name, selectedCli: cli }, ws);
          workspaces = [ws];
          tabs = [tab];
          activeId = tab.id;
          sessions = { [tab.id]: newSession(tab, ws) };
          seeded = true;
        }

        workspaces = workspaces.map((w) =>
          w.rootPath === ws0.projectRoot
            ? {
                ...w,
                branch: ws0.branch,
                currentWriter: ws0.currentWriter,
                activeAgent: ws0.activeAgent,
                dirtyFiles: ws0.dirtyFiles,
                failingChecks: ws0.failingChecks,
                lastSnapshot: ws0.lastSnapshot ?? w.lastSnapshot,
              }
            : w,
        );

        tabs = tabs.filter((t) => workspaces.some((w) => w.id === t.workspaceId));
        if (tabs.length === 0 && workspaces.length > 0) {
          const tab = normalizeTab({}, workspaces[0], defaultCliForNewTabs(get().settings));
          tabs = [tab];
          activeId = tab.id;
        }

        const storedActiveId = stored?.activeTerminalTabId ?? null;
        const rebuilt: Record<string, ChatSessionRecord> = {};
        for (const tab of tabs) {
          const ws = workspaces.find((w) => w.id === tab.workspaceId) as WorkspaceRecord;
          const storedSession = storedSessions[tab.id];
          if (sessions[tab.id]) rebuilt[tab.id] = sessions[tab.id];
          else if (!storedSession) rebuilt[tab.id] = newSession(tab, ws);
          else {
            const session = takeOverSession(storedSession, tab, ws);
            // The stored active tab came with its newest messages, the others with none.
            const partial =
              tab.id === storedActiveId
                ? session.messages.length >= FIRST_SCREEN_MESSAGES
                : session.messages.length === 0;
            if (partial) session.messagesPending = true;
            else loadedAtStart.add(tab.id);
            rebuilt[tab.id] = session;
          }
        }

        const recovery = recoverStaleStreams(
          tabs,
          rebuilt,
          idleLimitMs(get().settings?.processTimeoutMs),
          true,
          Date.now(),
        );
        tabs = recovery.tabs;
        sessions = recovery.sessions;

        set({
          appState: projectAppState(appState, workspaces, tabs, activeId),
          workspaces,
          terminalTabs: tabs,
          activeTerminalTabId: activeId,
          chatSessions: sessions,
          gitPanelsByWorkspace: {},
          queuedChatByTab: {},
          livePlanByTab: computeLivePlans(sessions),
          tabSubagentsByTab: computeSubagents(sessions),
        });
        saveNow();
        if (seeded) {
          queueAppend(
            Object.entries(sessions).map(([tabId, session]) => ({
              terminalTabId: tabId,
              session,
              messages: session.messages,
            })),
          );
        }
        // The native side forgets a tab's approval mode; tell it again for tabs that come back "auto".
        for (const tab of tabs) {
          if (tab.toolApprovalMode === 'auto')
            void bridge.setTabToolApprovalMode(tab.id, 'auto').catch(() => {});
        }
        watchdog.ensure();
        try {
          set({ settings: await bridge.getSettings() });
        } catch {
          // Settings stay unset; views fall back to their defaults.
        }
        await Promise.all(get().workspaces.map((w) => get().loadGitPanel(w.id, w.rootPath)));
      },

      hydrateTerminalSession(tabId) {
        // Start-up has read this session: until another tab is asked for, reading it again would
        // only parse it twice.
        if (loadedAtStart.has(tabId)) return Promise.resolve();
        loadedAtStart.clear();
        // The tab switch and the terminal page ask at once; one read serves both.
        const running = hydrations.get(tabId);
        if (running) return running;
        const run = hydrate(tabId).finally(() => hydrations.delete(tabId));
        hydrations.set(tabId, run);
        return run;
      },

      async sendChatMessage(tabId, text, overrides) {
        await startTurn(tabId, text, overrides);
      },

      appendStreamChunk(tabId, messageId, chunk, blocks, replacesText = false) {
        const session = get().chatSessions[tabId];
        if (!session) return;
        const index = findTargetIndex(session, messageId);
        if (index < 0) return;
        const target = session.messages[index];
        const rawContent = replacesText ? chunk : `${target.rawContent || target.content || ''}${chunk}`;
        const updated: ChatMessage = {
          ...target,
          rawContent,
          content: normalizeCliText(rawContent),
          contentFormat: 'plain',
          blocks: blocks ?? target.blocks ?? null,
        };
        const messages = [...session.messages];
        messages[index] = updated;
        const nextSession = { ...session, messages, updatedAt: nowIso() };
        set((s) => {
          const chatSessions = { ...s.chatSessions, [tabId]: nextSession };
          const patch: Partial<PageState> = {
            chatSessions,
            tabSubagentsByTab: withTabSubagents(s.tabSubagentsByTab, tabId, nextSession.messages),
          };
          if (blocks) {
            const livePlanByTab = { ...s.livePlanByTab };
            const plan = livePlanOfMessage(updated);
            if (plan) livePlanByTab[tabId] = plan;
            else if (livePlanByTab[tabId]?.messageId === updated.id) delete livePlanByTab[tabId];
            patch.livePlanByTab = livePlanByTab;
          }
          return patch;
        });
        const request = {
          terminalTabId: tabId,
          messageId: updated.id,
          rawContent: updated.rawContent ?? updated.content,
          content: updated.content,
          contentFormat: updated.contentFormat ?? null,
          blocks: updated.blocks ?? null,
          updatedAt: nextSession.updatedAt,
        };
        persistence.enqueueChatRecordWrite(() => bridge.updateChatMessageStream(request));
      },

      finalizeStream(
        tabId,
        messageId,
        exitCode,
        durationMs,
        finalContent,
        contentFormat,
        blocks,
        transportSession,
        transportKind,
        promptTokens,
        completionTokens,
        totalTokens,
        interruptedByUser,
      ) {
        const extracted = finalContent
          ? extractInlineImages(finalContent)
          : { text: finalContent, images: [] };
        const finalText = extracted.images.length > 0 ? extracted.text : finalContent;
        const before = get();
        const notice = interruptedByUser
          ? null
          : completionNoticeFor(before, tabId, messageId, finalContent, exitCode, durationMs);
        const session0 = before.chatSessions[tabId];
        const index0 = session0 ? findTargetIndex(session0, messageId) : -1;
        if (!session0 || index0 < 0) return;
        const exact = session0.messages.find((m) => m.id === messageId);
        const note: ChatMessage | null = interruptedByUser
          ? {
              id: makeRecordId('msg'),
              role: 'system',
              cliId: exact?.cliId ?? null,
              timestamp: nowIso(),
              content: USER_INTERRUPTED_TEXT,
              rawContent: USER_INTERRUPTED_TEXT,
              transportKind: null,
              blocks: null,
              isStreaming: false,
              durationMs: null,
              exitCode: 130,
            }
          : null;

        let finalMessage!: ChatMessage;
        let finalSession!: ChatSessionRecord;
        set((s) => {
          const session = s.chatSessions[tabId];
          const target = session.messages[index0];
          const text = finalText || target.rawContent || target.content || '';
          const keptBlocks = blocks ?? target.blocks ?? null;
          const common = {
            transportKind: transportKind ?? target.transportKind ?? null,
            isStreaming: false,
            exitCode,
            durationMs,
            promptTokens: promptTokens ?? target.promptTokens ?? null,
            completionTokens: completionTokens ?? target.completionTokens ?? null,
            totalTokens: totalTokens ?? target.totalTokens ?? null,
          };
          const interruptedEmpty =
            Boolean(interruptedByUser) && !text.trim() && !(keptBlocks && keptBlocks.length > 0);
          finalMessage = interruptedEmpty
            ? {
                ...target,
                ...common,
                rawContent: INTERRUPTED_NO_TEXT,
                content: normalizeCliText(INTERRUPTED_NO_TEXT),
                contentFormat: 'log',
                blocks: [{ kind: 'status', level: 'warning', text: INTERRUPTED_NO_TEXT }],
              }
            : {
                ...target,
                ...common,
                rawContent: text,
                content: normalizeCliText(text),
                contentFormat: contentFormat ?? classifyCliText(text),
                blocks: keptBlocks,
              };
          const messages = [...session.messages];
          messages[index0] = finalMessage;
          if (note) messages.push(note);
          finalSession = { ...session, messages, updatedAt: note ? note.timestamp : nowIso() };
          const boundaryCli = transportSession?.cliId || finalMessage.cliId;
          const terminalTabs = s.terminalTabs.map((t) => {
            if (t.id !== tabId) return t;
            const next: TerminalTabRecord = { ...t, status: 'idle' };
            if (transportSession) {
              next.transportSessions = {
                ...t.transportSessions,
                [transportSession.cliId]: normalizeTransportSession(transportSession.cliId, transportSession),
              };
            }
            if (boundaryCli) {
              next.contextBoundariesByCli = {
                ...t.contextBoundariesByCli,
                [boundaryCli]: {
                  lastSeenMessageId: finalMessage.id,
                  lastSeenAt: finalSession.updatedAt,
                  lastCompactedSummaryVersion: highestSummaryVersion(finalSession),
                  workingMemorySnapshot: workingMemoryOf(finalSession.messages),
                },
              };
            }
            return next;
          });
          const chatSessions = { ...s.chatSessions, [tabId]: finalSession };
          const livePlanByTab = { ...s.livePlanByTab };
          if (livePlanByTab[tabId]?.messageId === finalMessage.id) delete livePlanByTab[tabId];
          return {
            terminalTabs,
            chatSessions,
            livePlanByTab,
            tabSubagentsByTab: computeSubagents(chatSessions),
            busyAction: null,
          };
        });
        saveNow();
        queueFinalize(tabId, finalMessage, finalSession, transportSession ?? null);

        if (extracted.images.length > 0) {
          const messageIdNow = finalMessage.id;
          void Promise.all(
            extracted.images.map((image, i) =>
              bridge.saveGeneratedImageArtifact({
                terminalTabId: tabId,
                messageId: messageIdNow,
                mediaType: image.mediaType,
                base64Data: image.base64Data,
                suggestedName: image.suggestedName,
                alt: image.alt,
                index: i + 1,
              }),
            ),
          ).then(
            (artifacts: ChatImageArtifact[]) => addImageBlocks(tabId, messageIdNow, artifacts),
            () => {
              // A failed save leaves the reply without image blocks.
            },
          );
        }
        if (note) queueAppend([{ terminalTabId: tabId, session: finalSession, messages: [note] }]);
        watchdog.ensure();
        get().runAutoCompact(tabId);
        const tab = get().terminalTabs.find((t) => t.id === tabId);
        if (tab) void get().refreshGitPanel(tab.workspaceId);
        if (notice) void notify(notice).catch(() => false);
        sendQueued(tabId);
      },

      async interruptChatTurn(tabId) {
        const s = get();
        const id = tabId || s.activeTerminalTabId;
        if (!id) return false;
        const tab = s.terminalTabs.find((t) => t.id === id);
        const session = s.chatSessions[id];
        if (!tab || !session || tab.status !== 'streaming') return false;
        const streaming = [...session.messages]
          .reverse()
          .find((m) => m.role === 'assistant' && m.isStreaming);
        if (!streaming) return false;
        try {
          const result = await bridge.interruptChatTurn(id, streaming.id);
          return Boolean(result?.accepted);
        } catch {
          return false;
        }
      },

      queueChatMessage(tabId, text, cliId) {
        const s = get();
        const tab = s.terminalTabs.find((t) => t.id === tabId);
        if (!tab) return 'unavailable';
        const body = (text ?? tab.draftPrompt).trim();
        const attachments = copyAttachments(tab.draftAttachments) ?? [];
        const cli = cliId || tab.selectedCli;
        if (!body && attachments.length === 0) return 'empty';
        if (hasImage(attachments) && !isCliId(cli)) return 'unsupportedAttachments';
        if (s.queuedChatByTab[tabId]) return 'full';
        set((st) => ({
          terminalTabs: st.terminalTabs.map((t) =>
            t.id === tabId ? { ...t, draftPrompt: '', draftAttachments: [], selectedAgent: null } : t,
          ),
          queuedChatByTab: {
            ...st.queuedChatByTab,
            [tabId]: {
              text: body,
              attachments,
              cliId: cli,
              selectedAgent: normalizeSelectedAgent(tab.selectedAgent),
              queuedAt: nowIso(),
            },
          },
        }));
        saveAfterDraftDelay();
        return 'queued';
      },

      clearQueuedChatMessage(tabId) {
        set((s) => {
          const rest = { ...s.queuedChatByTab };
          delete rest[tabId];
          return { queuedChatByTab: rest };
        });
      },

      editQueuedChatMessage(tabId) {
        const queued = get().queuedChatByTab[tabId];
        if (!queued) return false;
        set((s) => {
          const rest = { ...s.queuedChatByTab };
          delete rest[tabId];
          return {
            queuedChatByTab: rest,
            terminalTabs: s.terminalTabs.map((t) =>
              t.id === tabId
                ? {
                    ...t,
                    draftPrompt: queued.text,
                    draftAttachments: copyAttachments(queued.attachments) ?? [],
                    selectedAgent: normalizeSelectedAgent(queued.selectedAgent),
                  }
                : t,
            ),
          };
        });
        saveAfterDraftDelay();
        return true;
      },

      runAutoCompact(tabId) {
        const s = get();
        const tab = s.terminalTabs.find((t) => t.id === tabId);
        const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
        const session = s.chatSessions[tabId];
        if (!tab || !workspace || !session) return;
        const cli = resolveCli(tab.selectedCli, workspace.activeAgent);
        const result = compactSession(session, tabId, cli);
        if (!result) return;
        const now = nowIso();
        const next: ChatSessionRecord = {
          ...session,
          messages: result.messages,
          compactedSummaries: result.compactedSummaries,
          lastCompactedAt: result.compacted ? now : (session.lastCompactedAt ?? now),
          updatedAt: now,
        };
        set((st) => {
          const terminalTabs = st.terminalTabs.map((t) => {
            const boundary = t.id === tabId ? t.contextBoundariesByCli[cli] : undefined;
            if (!boundary) return t;
            return {
              ...t,
              contextBoundariesByCli: {
                ...t.contextBoundariesByCli,
                [cli]: {
                  ...boundary,
                  lastCompactedSummaryVersion: highestSummaryVersion(next),
                  workingMemorySnapshot: workingMemoryOf(next.messages),
                },
              },
            };
          });
          return { terminalTabs, chatSessions: { ...st.chatSessions, [tabId]: next } };
        });
        saveNow();
      },
    };
  });

  const addImageBlocks = (tabId: string, messageId: string, artifacts: ChatImageArtifact[]) => {
    let request: { messageId: string; blocks: ChatMessageBlock[] } | null = null;
    store.setState((s) => {
      const session = s.chatSessions[tabId];
      const index = session ? session.messages.findIndex((m) => m.id === messageId) : -1;
      if (!session || index < 0) return {};
      const message = session.messages[index];
      const blocks = [...(message.blocks ?? [])];
      const known = new Set(
        blocks
          .filter((b) => b.kind === 'image')
          .map((b) => (b.artifact as ChatImageArtifact | undefined)?.id)
          .filter(Boolean),
      );
      for (const artifact of artifacts) {
        if (artifact && !known.has(artifact.id)) {
          blocks.push({ kind: 'image', artifact });
          known.add(artifact.id);
        }
      }
      const messages = [...session.messages];
      messages[index] = { ...message, blocks };
      const chatSessions = { ...s.chatSessions, [tabId]: { ...session, messages, updatedAt: nowIso() } };
      request = { messageId, blocks };
      return { chatSessions, tabSubagentsByTab: computeSubagents(chatSessions) };
    });
    const done = request as { messageId: string; blocks: ChatMessageBlock[] } | null;
    if (!done) return;
    saveNow();
    persistence.enqueueChatRecordWrite(() => bridge.updateChatMessageBlocks(done));
  };

  return { store, persistence, watchdog };
}

export const pageStore = createPageStore();

export function usePageStore<T>(selector: (state: PageStore) => T): T {
  return useStore(pageStore.store, selector);
}

export type { SelectedCli };
