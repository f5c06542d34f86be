// What the workspace and tab actions share: adding a tab with its session, changing tabs in place,
// and the per-tab state that goes with a tab.

import type { PageState } from '../pageTypes';
import type { ChatSessionRecord, TerminalTabRecord, WorkspaceRecord } from '../records';
import { without, type StoreKit } from '../storeKit';

/** The tab's per-tab page state removed: its session, queued message, plan, subagents, previews. */
export function dropTabState(s: PageState, tabIds: string[]): Partial<PageState> {
  let { chatSessions, queuedChatByTab, livePlanByTab, tabSubagentsByTab, chatFilePreviewsByTab } = s;
  for (const id of tabIds) {
    chatSessions = without(chatSessions, id);
    queuedChatByTab = without(queuedChatByTab, id);
    livePlanByTab = without(livePlanByTab, id);
    tabSubagentsByTab = without(tabSubagentsByTab, id);
    chatFilePreviewsByTab = without(chatFilePreviewsByTab, id);
  }
  return { chatSessions, queuedChatByTab, livePlanByTab, tabSubagentsByTab, chatFilePreviewsByTab };
}

/**
 * Tabs that leave (closed, reset, their project deleted) ask before running tools again: a refusal
 * is said, since a tab left on automatic approval would run what it is asked without the user.
 */
export function approvalsBackToManual(kit: StoreKit, tabs: readonly { id: string; title: string }[]) {
  return Promise.all(
    tabs.map((tab) =>
      kit.bridge
        .setTabToolApprovalMode(tab.id, 'manual')
        .catch((e) => kit.get().tellFailure(`标签页 ${tab.title} 的审批模式没能改回手动`, e)),
    ),
  );
}

export const activeTab = (s: PageState) => s.terminalTabs.find((t) => t.id === s.activeTerminalTabId);

export function createTabKit(kit: StoreKit) {
  const { set } = kit;

  /** Adds a workspace (when new), a tab and its session; the tab becomes active and is saved. */
  const addTab = (
    workspace: WorkspaceRecord,
    isNew: boolean,
    tab: TerminalTabRecord,
    session: ChatSessionRecord,
  ) => {
    set((s) => {
      const workspaces = isNew ? [...s.workspaces, workspace] : s.workspaces;
      const terminalTabs = [...s.terminalTabs, tab];
      return {
        workspaces,
        terminalTabs,
        activeTerminalTabId: tab.id,
        chatSessions: { ...s.chatSessions, [tab.id]: session },
        appState: kit.reproject(s, { workspaces, terminalTabs, activeTerminalTabId: tab.id }),
      };
    });
    kit.saveNow();
    kit.queueSeed(tab.id, session, session.messages);
  };

  const updateTabs = (
    change: (tab: TerminalTabRecord) => TerminalTabRecord,
    extra: Partial<PageState> = {},
  ) => {
    set((s) => {
      const terminalTabs = s.terminalTabs.map(change);
      return { terminalTabs, ...extra, appState: kit.reproject(s, { terminalTabs }) };
    });
  };

  return { addTab, updateTabs };
}

export type TabKit = ReturnType<typeof createTabKit>;
