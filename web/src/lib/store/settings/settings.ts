// Saving the settings; the application state of their project root is read again after.

import type { StoreKit } from '../storeKit';
import { createProviderSettingsActions } from './providerSettings';
import type { SettingsActions } from './state';

export const SETTINGS_NOT_LOADED = '设置尚未加载完成。';

export function createSettingsActions(
  kit: StoreKit,
): Omit<SettingsActions, 'loadCliSkills' | 'loadAcpCapabilities' | 'readAppVersion'> {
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

    async applySecretsStatus(status) {
      const before = get().secretsStatus;
      set({ secretsStatus: status });
      // The secrets came after the settings were read: read them again to show them.
      if (status.state === 'ready' && before && before.state !== 'ready') {
        try {
          set({ settings: await bridge.getSettings() });
        } catch {
          // The settings shown stay; the next read brings the secrets.
        }
      }
    },

    async reloadSettings() {
      const settings = await bridge.getSettings();
      set({ settings });
      return settings;
    },

    async writeSettingsList(settings, key, list) {
      if (!settings) throw new Error(SETTINGS_NOT_LOADED);
      const saved = await bridge.updateSettings({ ...settings, [key]: list });
      set({ settings: saved });
      return saved;
    },

    ...createProviderSettingsActions(kit),
  };
}
