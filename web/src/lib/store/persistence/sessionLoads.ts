// Reading a tab's stored conversation when it is shown: start-up read only the active tab's newest
// messages, so the others are read once, and what the page added meanwhile is kept after them.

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
import { idleLimitMs, recoverStaleStreams } from './persistence';

export interface SessionLoads {
  /** Tabs whose stored session start-up read whole. */
  loadedAtStart: Set<string>;
  hydrateTerminalSession(tabId: string): Promise<void>;
}

export function createSessionLoads(kit: StoreKit): SessionLoads {
  const { bridge, get, set } = kit;
  const loadedAtStart = new Set<string>();
  const hydrations = new SharedRuns<void>();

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
      idleLimitMs(get().settings?.processTimeoutMs),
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
    const asked = get().chatSessions[tabId]?.id;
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
    const s = get();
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
    set((st) => {
      const chatSessions = { ...st.chatSessions, [tabId]: incoming };
      return {
        chatSessions,
        livePlanByTab: computeLivePlans(chatSessions),
        tabSubagentsByTab: computeSubagents(chatSessions),
      };
    });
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
  };
}
