// The model providers' lists in the settings: read and written normalised, and every written copy
// handed to the store so that other settings views never write back an older provider list.

import { normalizeProvider, normalizeProviderSettings, providersOf, withProviders } from '../../providers';
import type { StoreKit } from '../storeKit';
import type { SettingsActions } from './state';

export function createProviderSettingsActions(
  kit: StoreKit,
): Pick<SettingsActions, 'readProviderSettings' | 'writeProviderSettings' | 'refreshProviderModels'> {
  const { bridge, set } = kit;
  return {
    async readProviderSettings() {
      return normalizeProviderSettings(await bridge.getSettings());
    },

    async writeProviderSettings(settings) {
      const saved = normalizeProviderSettings(
        await bridge.updateSettings(normalizeProviderSettings(settings)),
      );
      set({ settings: saved });
      return saved;
    },

    async refreshProviderModels(settings, type, providerId) {
      const provider = normalizeProvider(await bridge.refreshProviderModels(type, providerId), type);
      if (!provider) throw new Error('刷新模型列表失败。');
      const next = withProviders(
        settings,
        type,
        providersOf(settings, type).map((p) => (p.id === provider.id ? provider : p)),
      );
      set({ settings: next });
      return { provider, settings: next };
    },
  };
}
