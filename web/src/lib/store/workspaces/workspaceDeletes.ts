// Deleting a project from the list: the CLIs' session files of its folder go to the trash, its tabs
// leave the list, and their conversations stay stored until the offer to undo ends; an undo puts
// back the project, its tabs and the CLIs' files.

import type { TrashedItem } from '../../bridge/contract.gen';
import { restoreFailure, trashedText } from '../notices/trashOffers';
import type { PageState } from '../pageTypes';
import { without, type StoreKit } from '../storeKit';
import { approvalsBackToManual, dropTabState } from './tabKit';

type Tab = PageState['terminalTabs'][number];

export function createWorkspaceDeletes(kit: StoreKit) {
  const { bridge, get, set } = kit;

  /** The CLIs' files of the project, moved to the trash; what went, as the deletion answered. */
  const trashCliFiles = async (workspaceId: string): Promise<TrashedItem[]> => {
    const sessions = await get().listWorkspaceCliSessions(workspaceId);
    const ids = new Set(sessions.map((item) => item.sessionId));
    if (ids.size === 0) return [];
    const answer = await bridge.deleteWorkspaceSessions(workspaceId, [...ids]);
    return answer.results.flatMap((r) => r.trashed ?? []);
  };

  return async (workspaceId: string) => {
    const workspace = get().workspaces.find((w) => w.id === workspaceId);
    if (!workspace) return;
    const before = get();
    const index = before.workspaces.indexOf(workspace);
    const tabs: [number, Tab][] = before.terminalTabs.flatMap((t, i): [number, Tab][] =>
      t.workspaceId === workspaceId ? [[i, t]] : [],
    );
    const tabIds = tabs.map(([, t]) => t.id);
    let trashed: TrashedItem[] = [];
    try {
      // The CLIs' files go to the trash, so the deletion has a way back.
      trashed = await trashCliFiles(workspaceId);
    } catch {
      // The history clean-up is best effort; the workspace goes either way.
    }
    await approvalsBackToManual(
      kit,
      tabs.map(([, t]) => t),
    );
    const held = get();
    set((s) => {
      const workspaces = s.workspaces.filter((w) => w.id !== workspaceId);
      const terminalTabs = s.terminalTabs.filter((t) => t.workspaceId !== workspaceId);
      const activeTerminalTabId =
        s.activeTerminalTabId && tabIds.includes(s.activeTerminalTabId)
          ? (terminalTabs[terminalTabs.length - 1]?.id ?? null)
          : s.activeTerminalTabId;
      return {
        ...dropTabState(s, tabIds),
        workspaces,
        terminalTabs,
        activeTerminalTabId,
        gitPanelsByWorkspace: without(s.gitPanelsByWorkspace, workspaceId),
        gitCommitMessageByWorkspace: without(s.gitCommitMessageByWorkspace, workspaceId),
        gitCommitLoadingByWorkspace: without(s.gitCommitLoadingByWorkspace, workspaceId),
        gitCommitErrorByWorkspace: without(s.gitCommitErrorByWorkspace, workspaceId),
        appState: kit.reproject(s, { workspaces, terminalTabs, activeTerminalTabId }),
      };
    });
    kit.saveNow();

    let settled = false;
    const lines = [trashed.length > 0 ? trashedText(trashed) : '它的 CLI 会话文件没有需要移走的。'];
    if (tabIds.length > 0) lines.push(`它的 ${tabIds.length} 个标签页的对话在这个提示消失之前仍保存着。`);
    get().offerUndo({
      title: `已删除项目 ${workspace.name}`,
      message: lines.join('\n'),
      undo: async () => {
        if (settled) return '已无法撤销。';
        const results = trashed.length > 0 ? await bridge.restoreWorkspaceSessions({ items: trashed }) : [];
        set((s) => {
          if (s.workspaces.some((w) => w.id === workspaceId)) return {};
          const workspaces = [...s.workspaces];
          workspaces.splice(Math.min(index, workspaces.length), 0, workspace);
          const terminalTabs = [...s.terminalTabs];
          for (const [at, tab] of tabs) terminalTabs.splice(Math.min(at, terminalTabs.length), 0, tab);
          const chatSessions = { ...s.chatSessions };
          for (const id of tabIds) if (held.chatSessions[id]) chatSessions[id] = held.chatSessions[id];
          return {
            workspaces,
            terminalTabs,
            chatSessions,
            appState: kit.reproject(s, { workspaces, terminalTabs }),
          };
        });
        kit.saveNow();
        return restoreFailure(results);
      },
      settle: () => {
        settled = true;
        for (const id of tabIds) kit.enqueue(() => bridge.deleteChatSessionByTab(id));
        // Its tabs' terminals lived on for the undo.
        for (const id of tabIds)
          void bridge
            .closePtySession(id)
            .catch((e) => get().tellFailure(`项目 ${workspace.name} 的终端没能关闭`, e));
      },
    });
  };
}
