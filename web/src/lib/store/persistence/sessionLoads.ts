// Reading a tab's stored conversation when it is shown: start-up read only the active tab's newest
// messages, so the others are read once, and what the page added meanwhile is kept after them.

import type { PersistedConversationSession } from '../../bridge/types';
import { SharedRuns } from '../../requests/sharedRuns';
import { computeLivePlans, computeSubagents } from '../chat/chatContext';
import {
  placeholderWorkspaceFor,
  takeOverSession,
  type ChatSessionRecord,
  type TerminalTabRecord,
} from '../records';
import { showStartupNotices } from '../notices/startupNotices';
import type { StoreKit } from '../storeKit';
import { runningTurnsNow, settleStoredReplies } from './liveReplies';

export interface SessionLoads {
  /** Tabs whose stored session start-up read whole. */
  loadedAtStart: Set<string>;
  hydrateTerminalSession(tabId: string): Promise<void>;
  rereadTerminalSession(tabId: string): Promise<void>;
}

export function createSessionLoads(kit: StoreKit): SessionLoads {
  const { bridge, get, set } = kit;
  const loadedAtStart = new Set<string>();
  const hydrations = new SharedRuns<void>();

  /** A session whose stored messages were not loaded: the stored ones first, then what the page added since. */
  const withStoredMessages = (incoming: ChatSessionRecord, current: ChatSessionRecord): ChatSessionRecord => {
    const known = new Set(incoming.messages.map((m) => m.id));
    const added = current.messages.filter((m) => !known.has(m.id));
    const later = Date.parse(current.updatedAt) > Date.parse(incoming.updatedAt);
    return {
      ...incoming,
      messages: added.length > 0 ? [...incoming.messages, ...added] : incoming.messages,
      updatedAt: later ? current.updatedAt : incoming.updatedAt,
    };
  };

  /** The session as stored, with what the page added meanwhile; nothing when it should not replace the page's. */
  const fromStore = (
    tab: TerminalTabRecord,
    stored: PersistedConversationSession | null,
    current: ChatSessionRecord | undefined,
  ): ChatSessionRecord | null => {
    if (!stored) {
      if (!current?.messagesPending) return null;
      // Nothing stored after all: the page's own messages are the whole session.
      const own = { ...current };
      delete own.messagesPending;
      return own;
    }
    const s = get();
    const ws = s.workspaces.find((w) => w.id === tab.workspaceId) ?? placeholderWorkspaceFor(stored, tab);
    const incoming = takeOverSession(stored, tab, ws);
    if (current?.messagesPending) return withStoredMessages(incoming, current);
    const later = current && Date.parse(incoming.updatedAt) > Date.parse(current.updatedAt);
    if (current && incoming.messages.length <= current.messages.length && !later) return null;
    return incoming;
  };

  const hydrate = async (tabId: string): Promise<void> => {
    const asked = get().chatSessions[tabId]?.id;
    // Stream events wait until a running reply of the tab is shown as the native side has it.
    kit.streamJoin.hold();
    try {
      let stored;
      try {
        stored = await bridge.loadTerminalSession(tabId);
      } catch (error) {
        kit.persistence.reportPersistenceIssue('terminalState', error);
        return;
      }
      kit.persistence.reportPersistenceIssue('terminalState');
      // A row of this session may have been read with U+FFFD.
      void showStartupNotices(kit);
      const running = await runningTurnsNow(kit);
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === tabId);
      const current = s.chatSessions[tabId];
      // A session reset while the read ran is not the one read for: the read is dropped.
      if (!tab || (current && asked !== undefined && current.id !== asked)) return;
      const incoming = fromStore(tab, stored, current);
      if (!incoming) return;
      const settled = await settleStoredReplies(kit, [tab], { [tabId]: incoming }, running, async () => {
        const again = await bridge.loadTerminalSession(tabId);
        return fromStore(tab, again, current);
      });
      const session = settled.sessions[tabId];
      const status = settled.tabs[0].status;
      set((st) => {
        const chatSessions = { ...st.chatSessions, [tabId]: session };
        return {
          chatSessions,
          terminalTabs: st.terminalTabs.map((t) => (t.id === tabId ? { ...t, status } : t)),
          livePlanByTab: computeLivePlans(chatSessions),
          tabSubagentsByTab: computeSubagents(chatSessions),
        };
      });
      const turn = settled.joined.get(tabId);
      if (turn && settled.shown.has(tabId)) kit.streamJoin.joinAt(tabId, turn.messageId, turn.seq);
    } finally {
      kit.streamJoin.release();
    }
  };

  return {
    loadedAtStart,
    hydrateTerminalSession(tabId) {
      // Start-up has read this session: until another tab is asked for, reading it again would
      // only parse it twice.
      if (loadedAtStart.has(tabId)) return Promise.resolve();
      loadedAtStart.clear();
      // The tab switch and the terminal page ask at once; one read serves both.
      return hydrations.run(tabId, () => hydrate(tabId));
    },
    rereadTerminalSession(tabId) {
      return hydrations.run(tabId, () => hydrate(tabId));
    },
  };
}
