import { failureText } from '../requests/failure';
import { pageStore } from '../store/store';

export const OPEN_FOLDER_NOTICE_ID = 'open-workspace-folder-failed';
const NOTICE_MS = 8000;

/**
 * The sidebar's and the project list's "open a folder": when the folder chooser cannot open (no
 * display, say) the user is told why instead of the button seeming to do nothing.
 */
export async function openWorkspaceFolderOrTell(): Promise<void> {
  try {
    await pageStore.store.getState().openWorkspaceFolder();
  } catch (error) {
    console.error('Failed to open workspace folder', error);
    pageStore.store.getState().upsertFloatingNotification({
      id: OPEN_FOLDER_NOTICE_ID,
      eyebrow: 'Workspace',
      title: '无法打开目录',
      message: failureText(error),
      tone: 'error',
    });
    setTimeout(() => pageStore.store.getState().removeFloatingNotification(OPEN_FOLDER_NOTICE_ID), NOTICE_MS);
  }
}
