import { bridge } from '../bridge';

/**
 * Ends every call in flight to an SSH workspace's host (its file tree, search, git views, file
 * reads); each answers that it was cancelled. A local workspace has none to end.
 */
export function stopWorkspaceCalls(workspace: { rootPath: string; id: string }): Promise<void> {
  return bridge.cancelWorkspaceCalls(workspace.rootPath, workspace.id);
}
