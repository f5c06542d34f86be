// Handing a link or a folder to the desktop's other programs.

import { bridge } from '../bridge';

/** Opens an http(s) link in the system browser, or in a new window of the page where that fails. */
export function openLinkOutside(href: string): void {
  bridge.openExternalUrl(href).then(
    (opened) => {
      if (!opened) window.open(href, '_blank', 'noopener,noreferrer');
    },
    () => window.open(href, '_blank', 'noopener,noreferrer'),
  );
}

/** Opens a workspace file in the system's program for it; false where none took it. */
export const openFileOutside = (rootPath: string, path: string, workspaceId: string): Promise<boolean> =>
  bridge.openWorkspaceFile(rootPath, path, workspaceId);

/** Opens a folder in the named application, or in the system's file manager for null. */
export const openFolderIn = (path: string, appName: string | null): Promise<void> =>
  bridge.openWorkspaceIn(path, appName !== null ? { appName, args: [] } : { args: [] });
