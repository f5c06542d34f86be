// The page store: the slices' state and actions joined in one zustand store, with the saving
// channels and the stream watchdog they share.

import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { bridge as pageBridge, type PageBridge } from '../bridge';
import type { PersistedTerminalStateInput } from '../bridge/contract.gen';
import type { AppStateDto, SelectedCli } from '../bridge/types';
import { createAutomationActions } from './automation/automation';
import { initialAutomationState } from './automation/state';
import { computeLivePlans, computeSubagents } from './chat/chatContext';
import { createChatCommandActions } from './chat/chatCommands';
import { createChatTurnActions } from './chat/chatTurns';
import { StreamJoin } from './chat/streamJoin';
import { initialChatState } from './chat/state';
import { createFileActions } from './files/workspaceFiles';
import { initialFilesState } from './files/state';
import { createGitPanelActions } from './git/gitPanel';
import { createGitTabActions, initialGitTabState } from './git/gitTab';
import { createGitWorkbenchActions, initialGitWorkbenchState } from './git/workbench';
import { initialGitState } from './git/state';
import { createModelChatActions } from './modelChat/modelChat';
import { initialModelChatState } from './modelChat/state';
import {
  notifyTurnCompletion as showCompletionNotice,
  type CompletionNotice,
} from './notices/desktopNotices';
import { createNoticeActions } from './notices/floatingNotices';
import { initialNoticesState } from './notices/state';
import { PersistenceChannels, StreamWatchdog, type Snapshot } from './persistence/persistence';
import { createSessionLoads } from './persistence/sessionLoads';
import { createPageStateActions } from './persistence/pageStateActions';
import { createStartupActions } from './persistence/startup';
import { initialPersistenceState } from './persistence/state';
import { createCliCapabilityActions } from './settings/cliCapabilities';
import { createAppVersionActions } from './settings/appVersion';
import { createSettingsActions } from './settings/settings';
import { initialSettingsState } from './settings/state';
import { createAppStateActions } from './workspaces/appState';
import { projectAppState } from './workspaces/projection';
import { initialWorkspacesState } from './workspaces/state';
import { createDraftActions } from './workspaces/drafts';
import { createTabActions } from './workspaces/tabActions';
import { createTabKit } from './workspaces/tabKit';
import { createHandoffActions } from './workspaces/handoffs';
import { createTabSessionActions } from './workspaces/tabSessions';
import { createWorkspaceActions } from './workspaces/workspaceActions';
import type { PageState, PageStore } from './pageTypes';
import type { StoreKit } from './storeKit';

export {
  AUTO_FAILED_TEXT,
  HANDOFF_FAILED_REFUSAL,
  HANDOFF_PREPARING_REFUSAL,
  IMAGES_UNSUPPORTED_REFUSAL,
  QUEUED_NOT_SENT_TITLE,
  SEND_FAILED_TEXT,
  USER_INTERRUPTED_TEXT,
  turnFailedText,
} from './chat/turnTexts';
export { findTargetIndex } from './chat/sessions';
export { streamEnd } from './chat/state';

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
  StreamEnd,
} from './pageTypes';

export function initialPageState(): PageState {
  return {
    ...initialWorkspacesState(),
    ...initialChatState(),
    ...initialPersistenceState(),
    ...initialNoticesState(),
    ...initialSettingsState(),
    ...initialGitState(),
    ...initialGitWorkbenchState(),
    ...initialGitTabState(),
    ...initialFilesState(),
    ...initialAutomationState(),
    ...initialModelChatState(),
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
  streamJoin: StreamJoin;
}

const snapshotOf = (s: PageState): Snapshot => ({
  workspaces: s.workspaces,
  terminalTabs: s.terminalTabs,
  activeTerminalTabId: s.activeTerminalTabId,
  chatSessions: s.chatSessions,
});

export function createPageStore(deps: PageStoreDeps = {}): PageStoreHandle {
  const bridge = deps.bridge ?? pageBridge;
  const inPageWindow = deps.inPageWindow ?? (() => typeof window !== 'undefined');
  // Assigned once further down; the channels and the watchdog reach it only after that.
  // eslint-disable-next-line prefer-const
  let store!: StoreApi<PageStore>;

  const persistence = new PersistenceChannels({
    saveTerminalState: (state: PersistedTerminalStateInput, revision: number | null) =>
      bridge.saveTerminalState(state, revision),
    publishIssue: (text) => {
      if (store.getState().persistenceIssue !== text) store.setState({ persistenceIssue: text });
    },
    inPageWindow,
  });

  const streamJoin = new StreamJoin();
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
      persistence.queueTerminalStateSave(snapshotOf(store.getState()));
    },
    running: async () =>
      new Map(((await bridge.listRunningTurns()) ?? []).map((t) => [t.terminalTabId, t.messageId])),
    inPageWindow,
  });

  const reproject = (s: PageState, patch: Partial<PageState>): AppStateDto | null =>
    projectAppState(
      s.appState,
      patch.workspaces ?? s.workspaces,
      patch.terminalTabs ?? s.terminalTabs,
      patch.activeTerminalTabId !== undefined ? patch.activeTerminalTabId : s.activeTerminalTabId,
    );

  store = createStore<PageStore>()((set, get) => {
    const kit: StoreKit = {
      bridge,
      get,
      set,
      saveNow: () => persistence.queueTerminalStateSave(snapshotOf(get())),
      saveAfterDraftDelay: () => persistence.queueTerminalStateSaveDebounced(() => snapshotOf(get())),
      enqueue: (task) => persistence.enqueueChatRecordWrite(task),
      persisted: () => persistence.settled(),
      queueSeed: (tabId, session, messages) => {
        const request = { seeds: [{ terminalTabId: tabId, session, messages }] };
        persistence.enqueueChatRecordWrite(() => bridge.appendChatMessages(request));
      },
      reproject,
      persistence,
      watchStreams: () => watchdog.ensure(),
      streamJoin,
      notifyTurnCompletion: deps.notifyTurnCompletion ?? showCompletionNotice,
    };
    const tabs = createTabKit(kit);
    return {
      ...initialPageState(),
      ...createAppStateActions(kit),
      ...createWorkspaceActions(kit, tabs),
      ...createTabActions(kit, tabs),
      ...createTabSessionActions(kit, tabs),
      ...createHandoffActions(kit, tabs),
      ...createDraftActions(kit, tabs),
      ...createChatTurnActions(kit),
      ...createChatCommandActions(kit),
      ...createStartupActions(kit, createSessionLoads(kit)),
      ...createPageStateActions(kit),
      ...createNoticeActions(kit),
      ...createSettingsActions(kit),
      ...createAppVersionActions(kit),
      ...createCliCapabilityActions(kit),
      ...createGitPanelActions(kit),
      ...createGitWorkbenchActions(kit),
      ...createGitTabActions(kit),
      ...createFileActions(kit),
      ...createAutomationActions(kit),
      ...createModelChatActions(kit),
    };
  });

  return { store, persistence, watchdog, streamJoin };
}

export const pageStore = createPageStore();

export function usePageStore<T>(selector: (state: PageStore) => T): T {
  return useStore(pageStore.store, selector);
}

export type { SelectedCli };
