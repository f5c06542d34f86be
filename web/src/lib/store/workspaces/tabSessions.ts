// A tab's conversation with its CLIs: a fresh session, a CLI's thread restarted, and switching the
// tab's CLI with the hand-over that carries the conversation across.

import { withTabSubagents } from '../chat/chatContext';
import { applyMessages } from '../chat/sessions';
import {
  makeRecordId,
  newSession,
  normalizeTransportSession,
  nowIso,
  resetTransportSession,
  resolveCli,
  systemNote,
  type TerminalTabRecord,
} from '../records';
import { without, type StoreKit } from '../storeKit';
import { prepareHandoff, refusedWhilePreparing } from './handoffs';
import { approvalsBackToManual, dropTabState, type TabKit } from './tabKit';
import type { WorkspaceTabActions } from './state';
import { firstCli } from '../../clis';

export function createTabSessionActions(
  kit: StoreKit,
  tabs: TabKit,
): Pick<
  WorkspaceTabActions,
  'resetTerminalTabSession' | 'resetCliTransportSession' | 'setTabSelectedCli' | 'clearCliHandoff'
> {
  const { bridge, get, set } = kit;
  const { updateTabs } = tabs;
  return {
    resetTerminalTabSession(tabId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
      if (!tab || !workspace || tab.status === 'streaming') return;
      const reset: TerminalTabRecord = {
        ...tab,
        toolApprovalMode: 'manual',
        transportSessions: {},
        contextBoundariesByCli: {},
        draftPrompt: '',
        draftAttachments: [],
        status: 'idle',
        lastActiveAt: nowIso(),
      };
      const session = newSession(reset, workspace);
      set((st) => {
        const dropped = dropTabState(st, [tab.id]);
        const terminalTabs = st.terminalTabs.map((t) => (t.id === tab.id ? reset : t));
        return {
          ...dropped,
          chatSessions: { ...dropped.chatSessions, [tab.id]: session },
          terminalTabs,
          appState: kit.reproject(st, { terminalTabs }),
        };
      });
      kit.saveNow();
      kit.enqueue(() => bridge.deleteChatSessionByTab(tab.id));
      kit.queueSeed(tab.id, session, session.messages);
      void approvalsBackToManual(kit, [tab]);
    },

    resetCliTransportSession(cliId, tabId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      const session = tab && s.chatSessions[tab.id];
      if (!tab || !session || tab.status === 'streaming') return;
      const label = cliId.charAt(0).toUpperCase() + cliId.slice(1);
      const note = systemNote(cliId, `${label} session restarted for this tab.`);
      const existing = tab.transportSessions[cliId];
      const next = applyMessages(session, { type: 'append', messages: [note] }, note.timestamp);
      set((st) => {
        const terminalTabs = st.terminalTabs.map((t) =>
          t.id === tab.id
            ? {
                ...t,
                transportSessions: {
                  ...t.transportSessions,
                  [cliId]: existing ? resetTransportSession(existing) : normalizeTransportSession(cliId, {}),
                },
                contextBoundariesByCli: {
                  ...t.contextBoundariesByCli,
                  [cliId]: {
                    lastSeenMessageId: null,
                    lastSeenAt: null,
                    lastCompactedSummaryVersion: null,
                    workingMemorySnapshot: null,
                  },
                },
              }
            : t,
        );
        const livePlanByTab =
          st.livePlanByTab[tab.id]?.cliId === cliId ? without(st.livePlanByTab, tab.id) : st.livePlanByTab;
        const tabSubagentsByTab = withTabSubagents(st.tabSubagentsByTab, tab.id, next.messages);
        return {
          terminalTabs,
          chatSessions: { ...st.chatSessions, [tab.id]: next },
          livePlanByTab,
          tabSubagentsByTab,
          appState: kit.reproject(st, { terminalTabs }),
        };
      });
      kit.saveNow();
      kit.queueSeed(tab.id, next, [note]);
    },

    async setTabSelectedCli(tabId, cli) {
      // Whether a hand-over is due, and what it carries, depends on the whole conversation.
      if (get().chatSessions[tabId]?.messagesPending) await get().hydrateTerminalSession(tabId);
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === tabId);
      if (!tab) return;
      if (refusedWhilePreparing(kit, tab, cli)) return;
      const workspace = s.workspaces.find((w) => w.id === tab.workspaceId);
      const session = s.chatSessions[tabId];
      const current = resolveCli(tab.selectedCli, workspace ? workspace.activeAgent : firstCli);
      const target = cli === 'auto' ? null : cli;
      const needsHandoff =
        Boolean(workspace && session && target && target !== current) &&
        (session?.messages ?? []).some(
          (m) => (m.role === 'user' || m.role === 'assistant') && m.cliId === current,
        );
      const handoffId = needsHandoff ? makeRecordId('handoff') : null;
      set((st) => {
        const terminalTabs = st.terminalTabs.map((t) => {
          if (t.id !== tabId) return t;
          const next: TerminalTabRecord = { ...t, selectedCli: cli };
          if (target && target !== current) {
            const existing = t.transportSessions[target];
            next.transportSessions = {
              ...t.transportSessions,
              [target]: existing ? resetTransportSession(existing) : normalizeTransportSession(target, {}),
            };
          }
          next.handoff =
            handoffId && target
              ? {
                  id: handoffId,
                  status: 'preparing',
                  fromCli: current,
                  toCli: target,
                  summary: null,
                  error: null,
                  createdAt: nowIso(),
                }
              : null;
          return next;
        });
        const workspaces =
          cli !== 'auto' && workspace
            ? st.workspaces.map((w) => (w.id === workspace.id ? { ...w, activeAgent: cli } : w))
            : st.workspaces;
        return { terminalTabs, workspaces, appState: kit.reproject(st, { terminalTabs, workspaces }) };
      });
      kit.saveNow();
      if (!handoffId || !workspace || !session || !target) return;
      await prepareHandoff(kit, tabs, {
        tab,
        workspace,
        session,
        handoffId,
        fromCli: current,
        toCli: target,
      });
    },

    clearCliHandoff(tabId) {
      updateTabs((t) => (t.id === tabId ? { ...t, handoff: null } : t));
      kit.saveNow();
    },
  };
}
