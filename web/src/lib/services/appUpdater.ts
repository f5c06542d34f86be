// The desktop shell's updater, for the page's update notice. Only the shell has one; a browser
// reports itself unsupported and calls nothing here.

import { getShell, hasInjectedShell, type ShellUpdate, type UpdateProgress } from '../bridge/shell';

export type { ShellUpdate as AppUpdate, UpdateProgress } from '../bridge/shell';

export const updaterSupported = (): boolean => hasInjectedShell();

/** Whether the shell was given a feed and key; the page holds no key of its own. */
export const updaterConfigured = (): Promise<boolean> =>
  getShell()
    .updater.configured()
    .then((yes) => yes === true);

/** A newer version's handle, or null when this one is the newest. */
export const checkForUpdate = (): Promise<ShellUpdate | null> => getShell().updater.check();

export const downloadAndInstallUpdate = (
  update: ShellUpdate,
  onProgress: (progress: UpdateProgress) => void,
): Promise<void> => getShell().updater.downloadAndInstall(update.rid, onProgress);

/** Lets the shell drop a handle the page no longer keeps; a failure leaves nothing to do. */
export function releaseUpdate(update: ShellUpdate | null): void {
  if (update)
    void getShell()
      .updater.close(update.rid)
      .catch(() => {});
}

export const relaunchApp = (): Promise<void> => getShell().process.relaunch();
