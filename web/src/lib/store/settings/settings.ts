// Saving the settings; the application state of their project root is read again after.
// The native side owns the settings: a save names the revision of the copy it was made from and
// is merged there with what other pages saved since (or refused when both changed one thing),
// and every change comes to every page as "settings-changed".

import type { StoreKit } from '../storeKit';
import { createProviderSettingsActions } from './providerSettings';
import { adopt, markRevision, readStoredSettings, saveSettingsFrom } from './settingsRevisions';
import type { SettingsActions } from './state';

export const SETTINGS_NOT_LOADED = '设置尚未加载完成。';

export function createSettingsActions(
  kit: StoreKit,
): Omit<SettingsActions, 'loadCliSkills' | 'loadAcpCapabilities' | 'readAppVersion'> {
  const { bridge, get, set } = kit;
  return {
    async updateSettings(settings, from) {
      const saved = (await saveSettingsFrom(kit, settings, from ?? get().settings)).settings;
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

    applySettingsChange(change) {
      adopt(kit, change);
    },

    async applySecretsStatus(status) {
      const before = get().secretsStatus;
      set({ secretsStatus: status });
      // The secrets came after the settings were read: read them again to show them.
      if (status.state === 'ready' && before && before.state !== 'ready') {
        try {
          adopt(kit, await readStoredSettings(kit));
        } catch {
          // The settings shown stay; the next read brings the secrets.
        }
      }
    },

    async reloadSettings() {
      const read = await readStoredSettings(kit);
      set({ settings: markRevision(read.settings, read.revision), settingsRevision: read.revision });
      return read.settings;
    },

    async writeSettingsList(settings, key, list) {
      if (!settings) throw new Error(SETTINGS_NOT_LOADED);
      return (await saveSettingsFrom(kit, { ...settings, [key]: list }, settings)).settings;
    },

    ...createProviderSettingsActions(kit),
  };
}
