// The tabs of the workbench: new and cloned tabs, their order, closing one, and the active tab.

import { copyAttachments } from '../../chat/attachments';
import {
  defaultCliForNewTabs,
  makeRecordId,
  newSession,
  normalizeTab,
  nowIso,
  numberedTitle,
} from '../records';
import type { StoreKit } from '../storeKit';
import { createTabCloses } from './tabCloses';
import { activeTab, type TabKit } from './tabKit';
import type { WorkspaceTabActions } from './state';

export function createTabActions(
  kit: StoreKit,
  tabs: TabKit,
): Pick<
  WorkspaceTabActions,
  | 'createTerminalTab'
  | 'cloneTerminalTab'
  | 'reorderTerminalTabs'
  | 'closeTerminalTab'
  | 'setActiveTerminalTab'
> {
  const { get, set } = kit;
  const { addTab } = tabs;
  const closeTab = createTabCloses(kit);
  return {
    createTerminalTab(workspaceId) {
      const s = get();
      const active = activeTab(s);
      const workspace =
        s.workspaces.find((w) => w.id === workspaceId) ??
        s.workspaces.find((w) => w.id === active?.workspaceId) ??
        s.workspaces[0];
      if (!workspace) return;
      const tab = normalizeTab(
        {
          title: workspace.name,
          selectedCli: active?.selectedCli,
          selectedAgent: active?.selectedAgent ?? null,
        },
        workspace,
        defaultCliForNewTabs(s.settings),
      );
      addTab(workspace, false, tab, newSession(tab, workspace));
    },

    cloneTerminalTab(tabId) {
      const s = get();
      const source = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      if (!source || source.status === 'streaming') return;
      if (s.chatSessions[source.id]?.messagesPending) {
        // A clone copies the whole conversation: its stored messages are read first.
        void get()
          .hydrateTerminalSession(source.id)
          .then(() => {
            if (!get().chatSessions[source.id]?.messagesPending) get().cloneTerminalTab(source.id);
          });
        return;
      }
      const workspace = s.workspaces.find((w) => w.id === source.workspaceId);
      const sourceSession = s.chatSessions[source.id];
      if (!workspace || !sourceSession) return;
      const title = numberedTitle(
        source.title || workspace.name,
        s.terminalTabs.map((t) => t.title),
      );
      const tab = normalizeTab(
        {
          title,
          selectedCli: source.selectedCli,
          selectedAgent: source.selectedAgent,
          planMode: source.planMode,
          fastMode: source.fastMode,
          effortLevel: source.effortLevel,
          modelOverrides: source.modelOverrides,
          permissionOverrides: source.permissionOverrides,
          toolApprovalMode: 'manual',
          status: 'idle',
        },
        workspace,
      );
      const session = newSession(tab, workspace);
      session.messages = sourceSession.messages
        .filter((m) => !m.isStreaming)
        .map((m) => ({
          ...m,
          id: makeRecordId('msg'),
          blocks: m.blocks ? structuredClone(m.blocks) : m.blocks,
          attachments: copyAttachments(m.attachments),
          isStreaming: false,
        }));
      addTab(workspace, false, tab, session);
    },

    reorderTerminalTabs(fromId, toId) {
      if (!fromId || !toId || fromId === toId) return;
      const tabs = get().terminalTabs;
      const from = tabs.findIndex((t) => t.id === fromId);
      const to = tabs.findIndex((t) => t.id === toId);
      if (from < 0 || to < 0) return;
      const terminalTabs = [...tabs];
      const [moved] = terminalTabs.splice(from, 1);
      terminalTabs.splice(to, 0, moved);
      set((s) => ({ terminalTabs, appState: kit.reproject(s, { terminalTabs }) }));
      kit.saveNow();
    },

    closeTerminalTab(tabId) {
      closeTab(tabId);
    },

    async setActiveTerminalTab(tabId) {
      const now = nowIso();
      set((s) => {
        const terminalTabs = s.terminalTabs.map((t) => (t.id === tabId ? { ...t, lastActiveAt: now } : t));
        return {
          terminalTabs,
          activeTerminalTabId: tabId,
          appState: kit.reproject(s, { terminalTabs, activeTerminalTabId: tabId }),
        };
      });
      kit.saveNow();
      await get().hydrateTerminalSession(tabId);
    },
  };
}
