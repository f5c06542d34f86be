import type { AppStateDto } from '../../bridge/types';
import type { TerminalTabRecord, WorkspaceRecord } from '../records';
import { resolveCli } from '../records';

/** The application state with its `workspace` part taken from the active tab's workspace. */
export function projectAppState(
  appState: AppStateDto | null,
  workspaces: WorkspaceRecord[],
  tabs: TerminalTabRecord[],
  activeTabId: string | null,
): AppStateDto | null {
  if (!appState) return null;
  const tab = tabs.find((t) => t.id === activeTabId) ?? tabs[0];
  const ws = workspaces.find((w) => w.id === tab?.workspaceId) ?? workspaces[0];
  if (!ws) return appState;
  return {
    ...appState,
    workspace: {
      ...appState.workspace,
      projectName: ws.name,
      projectRoot: ws.rootPath,
      branch: ws.branch,
      currentWriter: ws.currentWriter,
      activeAgent: resolveCli(tab?.selectedCli, ws.activeAgent),
      dirtyFiles: ws.dirtyFiles,
      failingChecks: ws.failingChecks,
      lastSnapshot: ws.lastSnapshot ?? null,
    },
  };
}
