// Saving the settings; the application state of their project root is read again after.

import type { StoreKit } from '../storeKit';
import type { SettingsActions } from './state';

export function createSettingsActions(kit: StoreKit): Pick<SettingsActions, 'updateSettings'> {
  const { bridge, get, set } = kit;
  return {
    async updateSettings(settings) {
      const saved = await bridge.updateSettings(settings);
      set({ settings: saved });
      const root = saved?.projectRoot?.trim();
      if (root) {
        try {
          get().setAppState(await bridge.loadAppState(root, true));
        } catch {
          // The settings are saved; a failed refresh keeps the previous application state.
        }
      }
      return saved;
    },
  };
}
