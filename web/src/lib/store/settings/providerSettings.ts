// The model providers' lists in the settings: read and written normalised. A view's copy keeps the
// revision it was read at, so its save is merged with what other pages saved since.

import { normalizeProvider, normalizeProviderSettings, providersOf, withProviders } from '../../providers';
import type { AppSettings } from '../../bridge/types';
import type { StoreKit } from '../storeKit';
import { markRevision, readStoredSettings, revisionOf, saveSettingsFrom } from './settingsRevisions';
import type { SettingsActions } from './state';

/** The settings with normalised provider lists, still known at the revision `settings` were read at. */
export function providerSettingsOf(settings: AppSettings): AppSettings {
  const normal = normalizeProviderSettings(settings);
  const revision = revisionOf(settings);
  return revision === null ? normal : markRevision(normal, revision);
}

export function createProviderSettingsActions(
  kit: StoreKit,
): Pick<SettingsActions, 'readProviderSettings' | 'writeProviderSettings' | 'refreshProviderModels'> {
  const { bridge } = kit;
  return {
    async readProviderSettings() {
      const read = await readStoredSettings(kit);
      return markRevision(normalizeProviderSettings(read.settings), read.revision);
    },

    async writeProviderSettings(settings, from) {
      const saved = await saveSettingsFrom(kit, normalizeProviderSettings(settings), from);
      return markRevision(normalizeProviderSettings(saved.settings), saved.revision);
    },

    async refreshProviderModels(settings, type, providerId) {
      const provider = normalizeProvider(await bridge.refreshProviderModels(type, providerId), type);
      if (!provider) throw new Error('刷新模型列表失败。');
      const next = withProviders(
        settings,
        type,
        providersOf(settings, type).map((p) => (p.id === provider.id ? provider : p)),
      );
      // The store hears of the refresh from the native side; this copy is still the view's.
      const revision = revisionOf(settings);
      return { provider, settings: revision === null ? next : markRevision(next, revision) };
    },
  };
}
