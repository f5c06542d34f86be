// Where the user picks a workspace folder. Quarrow's own window uses the desktop's chooser; a page
// in a browser (which may be on another machine, or have no display beside Quarrow) uses the
// page's own folder dialog, which answers what the chooser would: a picked folder or null.

import { bridge as pageBridge, isDesktopShell, type PageBridge } from './bridge';
import { isOwnWindow } from './bridge/shell';
import type { FolderCompletion, PickedWorkspaceFolder } from './bridge/types';
import { failureText } from './requests/failure';

// The native chooser's refusal when no display can show it.
export const NO_DISPLAY_FOR_DIALOGS = '没有可以显示文件对话框的显示器。';

type Answer = (picked: PickedWorkspaceFolder | null) => void;
type Listener = () => void;

let pending: Answer | null = null;
const listeners = new Set<Listener>();

function notify(): void {
  for (const listener of Array.from(listeners)) listener();
}

/** For the dialog's host: whether the page's folder dialog is open. */
export function folderDialogOpen(): boolean {
  return pending !== null;
}

export function subscribeFolderDialog(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The dialog's host ends the question, with the folder the native side accepted or null. */
export function answerFolderDialog(picked: PickedWorkspaceFolder | null): void {
  const answer = pending;
  pending = null;
  notify();
  answer?.(picked);
}

function openFolderDialog(): Promise<PickedWorkspaceFolder | null> {
  // A second question while one is open takes its place; the first ends as cancelled.
  answerFolderDialog(null);
  return new Promise((resolve) => {
    pending = resolve;
    notify();
  });
}

/** The folders that continue a typed path, for the page's folder dialog. */
export const completeFolderPath = (typed: string): Promise<FolderCompletion> =>
  pageBridge.completeFolderPath(typed);

/** The typed folder, checked as the native side checks a picked one; a refusal rejects. */
export const pickTypedFolder = (typed: string): Promise<PickedWorkspaceFolder | null> =>
  pageBridge.pickWorkspaceFolder(typed);

/** `pick_workspace_folder` as the user can answer it where the page is shown. */
export async function chooseWorkspaceFolder(
  bridge: Pick<PageBridge, 'pickWorkspaceFolder'> = pageBridge,
): Promise<PickedWorkspaceFolder | null> {
  if (!isDesktopShell() || !isOwnWindow()) {
    // Without the native side the browser fallback asks for the path itself.
    if (!isDesktopShell()) return bridge.pickWorkspaceFolder();
    return openFolderDialog();
  }
  try {
    return await bridge.pickWorkspaceFolder();
  } catch (error) {
    if (failureText(error) === NO_DISPLAY_FOR_DIALOGS) return openFolderDialog();
    throw error;
  }
}
