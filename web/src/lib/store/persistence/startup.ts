// Start-up: the stored workbench read back (or a first workspace seeded from the application
// state), its streams that died with the last run finalised, and the native side told again what
// it forgets between runs.

import type { AppStateDto, PersistedConversationSession, PersistedTerminalState } from '../../bridge/types';
import { computeLivePlans, computeSubagents } from '../chat/chatContext';
import {
  defaultCliForNewTabs,
  newSession,
  normalizeTab,
  normalizeWorkspace,
  takeOverSession,
  type ChatSessionRecord,
  type TerminalTabRecord,
  type WorkspaceRecord,
} from '../records';
import { showStartupNotices } from '../notices/startupNotices';
import type { QueuedChatMessage } from '../chat/state';
import type { StoreKit } from '../storeKit';
import { projectAppState } from '../workspaces/projection';
import { runningTurnsNow, settleStoredReplies } from './liveReplies';
import type { SessionLoads } from './sessionLoads';
import { mergeHeldChange } from './pageStateActions';
import type { PersistenceActions } from './state';
import { CLI_IDS } from '../../clis';

/** The active tab's newest messages that start-up reads first: more than its first screen shows. */
export const FIRST_SCREEN_MESSAGES = 60;

interface Workbench {
  workspaces: WorkspaceRecord[];
  tabs: TerminalTabRecord[];
  activeId: string | null;
  storedSessions: Record<string, PersistedConversationSession>;
  sessions: Record<string, ChatSessionRecord>;
  seeded: boolean;
}

/** The stored workspaces and tabs, or on a first run one workspace, tab and session seeded. */
function workbenchOf(stored: PersistedTerminalState | null, appState: AppStateDto): Workbench {
  const ws0 = appState.workspace;
  if (stored && stored.workspaces.length > 0) {
    const workspaces = stored.workspaces.map((w) => normalizeWorkspace(w));
    const tabs = (stored.terminalTabs ?? []).map((t) => {
      const ws =
        workspaces.find((w) => w.id === t.workspaceId) ??
        normalizeWorkspace({ id: t.workspaceId, rootPath: t.workspaceId, name: t.title });
      return normalizeTab(t, ws);
    });
    return {
      workspaces,
      tabs,
      activeId: stored.activeTerminalTabId ?? null,
      storedSessions: stored.chatSessions ?? {},
      sessions: {},
      seeded: false,
    };
  }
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
  const cli = (['auto', ...CLI_IDS] as const).find((c) => c === ws0.activeAgent);
  const tab = normalizeTab({ title: ws.name, selectedCli: cli }, ws);
  return {
    workspaces: [ws],
    tabs: [tab],
    activeId: tab.id,
    storedSessions: {},
    sessions: { [tab.id]: newSession(tab, ws) },
    seeded: true,
  };
}

/** The workspace of the application state's project takes its live fields from it. */
function withLiveWorkspace(workspaces: WorkspaceRecord[], appState: AppStateDto): WorkspaceRecord[] {
  const ws0 = appState.workspace;
  return workspaces.map((w) =>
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
}

export function createStartupActions(
  kit: StoreKit,
  loads: SessionLoads,
): Omit<PersistenceActions, 'applyPageStateChange'> {
  const { bridge, get, set } = kit;

  /** Each tab's session: seeded, new, or taken over from the store and marked when partly read. */
  const sessionsOf = (bench: Workbench, storedActiveId: string | null) => {
    const rebuilt: Record<string, ChatSessionRecord> = {};
    for (const tab of bench.tabs) {
      const ws = bench.workspaces.find((w) => w.id === tab.workspaceId) as WorkspaceRecord;
      const storedSession = bench.storedSessions[tab.id];
      if (bench.sessions[tab.id]) rebuilt[tab.id] = bench.sessions[tab.id];
      else if (!storedSession) rebuilt[tab.id] = newSession(tab, ws);
      else {
        const session = takeOverSession(storedSession, tab, ws);
        // The stored active tab came with its newest messages, the others with none.
        const partial =
          tab.id === storedActiveId
            ? session.messages.length >= FIRST_SCREEN_MESSAGES
            : session.messages.length === 0;
        if (partial) session.messagesPending = true;
        else loads.loadedAtStart.add(tab.id);
        rebuilt[tab.id] = session;
      }
    }
    return rebuilt;
  };

  return {
    hydrateTerminalSession: (tabId) => loads.hydrateTerminalSession(tabId),
    rereadTerminalSession: (tabId) => loads.rereadTerminalSession(tabId),

    async loadInitialState(projectRoot) {
      // Stream events wait until the running turns are shown as the native side has them.
      kit.streamJoin.hold();
      try {
        await startWorkbench(projectRoot);
      } finally {
        kit.streamJoin.release();
      }
      try {
        // The secrets' word first: settings read after "ready" carry them, and a later
        // "ready" reads them again.
        await get().applySecretsStatus(await bridge.getSecretsStatus());
      } catch {
        // No word: nothing is said about them.
      }
      try {
        await get().reloadSettings();
      } catch {
        // Settings stay unset; views fall back to their defaults.
      }
      await showStartupNotices(kit);
      await Promise.all(get().workspaces.map((w) => get().loadGitPanel(w.id, w.rootPath)));
    },
  };

  /** The prompts the tabs hold behind their turns, as the native side keeps them. */
  async function storedQueue(tabs: TerminalTabRecord[]): Promise<Record<string, QueuedChatMessage>> {
    try {
      const queued = await bridge.loadQueuedChatMessages();
      return Object.fromEntries(
        queued.filter((q) => tabs.some((t) => t.id === q.terminalTabId)).map((q) => [q.terminalTabId, q]),
      );
    } catch {
      return {};
    }
  }

  /** The stored state's revision, read before the state: never newer than what the state holds. */
  async function storedRevision(): Promise<number | null> {
    try {
      return (await bridge.loadPageStateRevision()).revision;
    } catch {
      return null;
    }
  }

  async function startWorkbench(projectRoot: string | null | undefined) {
    const appState = await bridge.loadAppState(projectRoot ?? undefined);
    let stored: PersistedTerminalState | null = null;
    const revision = await storedRevision();
    try {
      // What the first screen shows: the rest is read once it is painted, or when shown.
      stored = await bridge.loadTerminalState(FIRST_SCREEN_MESSAGES);
      kit.persistence.reportPersistenceIssue('terminalState');
    } catch (error) {
      kit.persistence.reportPersistenceIssue('terminalState', error);
      // Saving now would replace what is stored with a freshly seeded state.
      kit.persistence.savingBlocked = true;
    }

    const bench = workbenchOf(stored, appState);
    const workspaces = withLiveWorkspace(bench.workspaces, appState);
    let tabs = bench.tabs.filter((t) => workspaces.some((w) => w.id === t.workspaceId));
    let activeId = bench.activeId;
    if (tabs.length === 0 && workspaces.length > 0) {
      const tab = normalizeTab({}, workspaces[0], defaultCliForNewTabs(get().settings));
      tabs = [tab];
      activeId = tab.id;
    }
    const rebuilt = sessionsOf({ ...bench, workspaces, tabs }, stored?.activeTerminalTabId ?? null);
    const live = await settleStoredReplies(kit, tabs, rebuilt, await runningTurnsNow(kit), async (tabId) => {
      const session = await bridge.loadTerminalSession(tabId);
      const tab = tabs.find((t) => t.id === tabId);
      if (!session || !tab) return null;
      return takeOverSession(
        session,
        tab,
        workspaces.find((w) => w.id === tab.workspaceId),
      );
    });
    for (const tabId of live.shown) {
      const turn = live.joined.get(tabId);
      if (turn) kit.streamJoin.joinAt(tabId, turn.messageId, turn.seq);
    }
    tabs = live.tabs;
    const sessions = live.sessions;
    const queuedChatByTab = await storedQueue(tabs);

    if (revision !== null && !kit.persistence.savingBlocked)
      kit.persistence.known = {
        revision,
        workspaces: stored?.workspaces ?? [],
        terminalTabs: stored?.terminalTabs ?? [],
      };
    set({
      appState: projectAppState(appState, workspaces, tabs, activeId),
      workspaces,
      terminalTabs: tabs,
      activeTerminalTabId: activeId,
      chatSessions: sessions,
      gitPanelsByWorkspace: {},
      queuedChatByTab,
      livePlanByTab: computeLivePlans(sessions),
      tabSubagentsByTab: computeSubagents(sessions),
    });
    kit.saveNow();
    if (bench.seeded) {
      for (const [tabId, session] of Object.entries(sessions))
        kit.queueSeed(tabId, session, session.messages);
    }
    // The native side forgets a tab's approval mode; tell it again for tabs that come back "auto".
    for (const tab of tabs) {
      if (tab.toolApprovalMode === 'auto')
        void bridge
          .setTabToolApprovalMode(tab.id, 'auto')
          .catch((e) => get().tellFailure(`标签页 ${tab.title} 的自动审批没能恢复`, e));
      // A hand-over that was being prepared when the page went: its answer is still to come.
      if (tab.handoff?.status === 'preparing') void get().resumeCliHandoff(tab.id);
    }
    mergeHeldChange(kit, (change) => get().applyPageStateChange(change));
    kit.watchStreams();
  }
}
