// The application's version: the one the shell reports, else the one the page was built with. It is
// read once a page, for every view that names it.

import { getShell, hasInjectedShell } from '../../bridge/shell';
import type { StoreKit } from '../storeKit';
import type { SettingsActions } from './state';

export function createAppVersionActions(kit: StoreKit): Pick<SettingsActions, 'readAppVersion'> {
  let asked = false;
  return {
    async readAppVersion() {
      if (asked || !hasInjectedShell()) return;
      asked = true;
      try {
        const text = String((await getShell().app.getVersion()) ?? '').trim();
        if (text) kit.set({ appVersion: text });
      } catch {
        // The built version stays; the next view that names it asks again.
        asked = false;
      }
    },
  };
}
