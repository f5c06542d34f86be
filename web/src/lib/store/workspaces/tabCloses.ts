// Closing a tab: it leaves the tab list at once, but its conversation stays stored until the
// offer to undo ends (or a later clean-up); an undo puts the tab back where it was, with what the
// page held of it.

import type { PageState } from '../pageTypes';
import type { StoreKit } from '../storeKit';
import { approvalsBackToManual, dropTabState } from './tabKit';

/** What the page held of a closed tab, to put back as it was. */
type Held = Pick<
  PageState,
  'chatSessions' | 'queuedChatByTab' | 'livePlanByTab' | 'tabSubagentsByTab' | 'chatFilePreviewsByTab'
>;

const PARTS = [
  'chatSessions',
  'queuedChatByTab',
  'livePlanByTab',
  'tabSubagentsByTab',
  'chatFilePreviewsByTab',
] as const satisfies readonly (keyof Held)[];

export const CLOSED_TAB_MESSAGE =
  '它的对话仍保存着，在这个提示消失之前可以撤销；提示消失或这个页面关闭、刷新时才删除。';

export function createTabCloses(kit: StoreKit) {
  const { bridge, get, set } = kit;

  const reopen = (
    tabId: string,
    index: number,
    wasActive: boolean,
    held: Partial<Record<keyof Held, unknown>>,
  ) => {
    const s = get();
    const tab = closed.get(tabId);
    if (!tab) return '这个标签页已无法恢复。';
    if (!s.workspaces.some((w) => w.id === tab.workspaceId)) return '它所在的项目已删除，标签页无法恢复。';
    closed.delete(tabId);
    set((st) => {
      const terminalTabs = [...st.terminalTabs];
      terminalTabs.splice(Math.min(index, terminalTabs.length), 0, tab);
      const activeTerminalTabId = wasActive ? tabId : st.activeTerminalTabId;
      const parts: Partial<PageState> = {};
      for (const part of PARTS) {
        if (held[part] !== undefined) Object.assign(parts, { [part]: { ...st[part], [tabId]: held[part] } });
      }
      return {
        ...parts,
        terminalTabs,
        activeTerminalTabId,
        appState: kit.reproject(st, { terminalTabs, activeTerminalTabId }),
      };
    });
    kit.saveNow();
    // A conversation the page never read comes from the store.
    if (held.chatSessions === undefined) void get().hydrateTerminalSession(tabId);
    return null;
  };

  const closed = new Map<string, PageState['terminalTabs'][number]>();

  return (tabId: string) => {
    const s = get();
    const index = s.terminalTabs.findIndex((t) => t.id === tabId);
    if (s.terminalTabs.length <= 1 || index < 0) return;
    const tab = s.terminalTabs[index];
    const wasActive = s.activeTerminalTabId === tabId;
    const held: Partial<Record<keyof Held, unknown>> = {};
    for (const part of PARTS) held[part] = s[part][tabId];
    closed.set(tabId, tab);
    set((st) => {
      const terminalTabs = st.terminalTabs.filter((t) => t.id !== tabId);
      const activeTerminalTabId =
        st.activeTerminalTabId === tabId ? terminalTabs[terminalTabs.length - 1].id : st.activeTerminalTabId;
      return {
        ...dropTabState(st, [tabId]),
        terminalTabs,
        activeTerminalTabId,
        appState: kit.reproject(st, { terminalTabs, activeTerminalTabId }),
      };
    });
    kit.saveNow();
    void approvalsBackToManual(kit, [tab]);
    get().offerUndo({
      title: `已关闭标签页 ${tab.title}`,
      message: CLOSED_TAB_MESSAGE,
      undo: async () => reopen(tabId, index, wasActive, held),
      settle: () => {
        if (!closed.delete(tabId)) return;
        kit.enqueue(() => bridge.deleteChatSessionByTab(tabId));
        // Its terminal lived on for the undo.
        void bridge
          .closePtySession(tabId)
          .catch((e) => get().tellFailure(`标签页 ${tab.title} 的终端没能关闭`, e));
      },
    });
  };
}
