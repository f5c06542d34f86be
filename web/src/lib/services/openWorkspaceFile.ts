// Opening a workspace file for the user. In Quarrow's own window the system's program for it takes
// the file; a page in a browser may be on another machine than Quarrow, so there the file opens in
// the page's own preview of the active tab.

import { isOwnWindow } from '../bridge/shell';
import { pageStore } from '../store/store';
import { openFileOutside } from './outsideApps';

/**
 * False where nothing took the file (no program for it, or no tab to preview it in). The preview
 * shows `at` (a search hit's line and column) when given.
 */
export async function openWorkspaceFile(
  workspace: { id: string; rootPath: string },
  path: string,
  at?: { line: number; column: number },
): Promise<boolean> {
  if (isOwnWindow()) return openFileOutside(workspace.rootPath, path, workspace.id);
  const state = pageStore.store.getState();
  const tab = state.terminalTabs.find((t) => t.id === state.activeTerminalTabId);
  if (!tab || tab.workspaceId !== workspace.id) return false;
  state.openChatFilePreview(tab.id, path, at);
  return true;
}
