// Opening workspaces (a local folder or an SSH path), renaming them, and deleting one with its tabs
// and the CLI history run inside its folder.

import { chooseWorkspaceFolder } from '../../folderChooser';
import {
  defaultCliForNewTabs,
  isInsideRoot,
  newSession,
  normalizeTab,
  normalizeWorkspace,
  retitled,
  sameRootPath,
} from '../records';
import type { WorkspaceSessionCatalogEntry } from '../../bridge/contract.gen';
import type { StoreKit } from '../storeKit';
import type { TabKit } from './tabKit';
import { createWorkspaceDeletes } from './workspaceDeletes';
import type { WorkspaceTabActions } from './state';

const SESSION_PAGE = 500;

/** The local workspace whose folder `path` is, however either is spelled (a link, say). */
async function sameLocalFolder({ bridge, get }: StoreKit, path: string) {
  const local = get().workspaces.filter((w) => w.locationKind !== 'ssh');
  if (local.length === 0) return undefined;
  try {
    const at = await bridge.findSameFolder(
      path,
      local.map((w) => w.rootPath),
    );
    return typeof at === 'number' ? local[at] : undefined;
  } catch {
    return undefined;
  }
}

export function createWorkspaceActions(
  kit: StoreKit,
  tabs: TabKit,
): Pick<
  WorkspaceTabActions,
  | 'openWorkspaceFolder'
  | 'addRemoteWorkspace'
  | 'listWorkspaceCliSessions'
  | 'deleteWorkspace'
  | 'renameWorkspace'
> {
  const { bridge, get, set } = kit;
  const deleteWorkspace = createWorkspaceDeletes(kit);
  const { addTab } = tabs;

  return {
    async openWorkspaceFolder() {
      const picked = await chooseWorkspaceFolder(bridge);
      if (!picked) return;
      const existing =
        get().workspaces.find((w) => sameRootPath(w.rootPath, picked.rootPath)) ??
        (await sameLocalFolder(kit, picked.rootPath));
      if (existing) {
        get().createTerminalTab(existing.id);
        return;
      }
      const workspace = normalizeWorkspace({ rootPath: picked.rootPath, name: picked.name });
      const tab = normalizeTab({}, workspace, defaultCliForNewTabs(get().settings));
      addTab(workspace, true, tab, newSession(tab, workspace));
      await get().loadGitPanel(workspace.id, workspace.rootPath);
    },

    async addRemoteWorkspace({ name, remotePath, connectionId, locationLabel }) {
      const path = remotePath.trim();
      const connection = connectionId.trim();
      if (!path || !connection) return null;
      const existing = get().workspaces.find(
        (w) => w.locationKind === 'ssh' && w.connectionId === connection && w.remotePath === path,
      );
      if (existing) {
        get().createTerminalTab(existing.id);
        return existing.id;
      }
      const workspace = normalizeWorkspace({
        rootPath: path,
        remotePath: path,
        name: name?.trim() || undefined,
        locationKind: 'ssh',
        connectionId: connection,
        locationLabel: locationLabel ?? null,
        branch: 'workspace',
      });
      const tab = normalizeTab({}, workspace, defaultCliForNewTabs(get().settings));
      addTab(workspace, true, tab, newSession(tab, workspace));
      void get().loadGitPanel(workspace.id, workspace.rootPath);
      return workspace.id;
    },

    async listWorkspaceCliSessions(workspaceId) {
      const workspace = get().workspaces.find((w) => w.id === workspaceId);
      if (!workspace) return [];
      // Only sessions run in this workspace's folder go with it; other projects' history stays.
      const found = new Map<string, WorkspaceSessionCatalogEntry>();
      let cursor: string | null = null;
      for (;;) {
        const page = await bridge.listWorkspaceSessions(workspaceId, {
          query: { status: 'all' },
          cursor,
          limit: SESSION_PAGE,
        });
        for (const item of page.data)
          if (item.cwd && isInsideRoot(item.cwd, workspace.rootPath) && !found.has(item.sessionId))
            found.set(item.sessionId, item);
        const next = page.nextCursor;
        if (!next) break;
        cursor = next;
      }
      return [...found.values()];
    },

    deleteWorkspace(workspaceId) {
      return deleteWorkspace(workspaceId);
    },

    renameWorkspace(workspaceId, name) {
      const workspace = get().workspaces.find((w) => w.id === workspaceId);
      if (!workspace) return;
      const trimmed = name.trim();
      const customName = trimmed && trimmed !== workspace.defaultName ? trimmed : null;
      const newName = customName ?? workspace.defaultName;
      if (newName === workspace.name && customName === workspace.customName) return;
      const oldName = workspace.name;
      set((s) => {
        const workspaces = s.workspaces.map((w) =>
          w.id === workspaceId ? { ...w, customName, name: newName } : w,
        );
        const terminalTabs = s.terminalTabs.map((t) =>
          t.workspaceId === workspaceId ? { ...t, title: retitled(t.title, oldName, newName) } : t,
        );
        const chatSessions = { ...s.chatSessions };
        for (const [id, session] of Object.entries(chatSessions)) {
          if (session.workspaceId === workspaceId) chatSessions[id] = { ...session, projectName: newName };
        }
        return {
          workspaces,
          terminalTabs,
          chatSessions,
          appState: kit.reproject(s, { workspaces, terminalTabs }),
        };
      });
      kit.saveNow();
    },
  };
}
