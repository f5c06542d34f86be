// Shared by the provider list and editor: reading the settings with normalised provider lists,
// and handing every written copy to the page store so other settings views never write back an
// older provider list.
import { bridge } from '../../lib/bridge';
import type { AppSettings } from '../../lib/bridge/types';
import { pageStore } from '../../lib/store/store';
import { normalizeProviderSettings } from '../../lib/providers';

export async function readProviderSettings(): Promise<AppSettings> {
  return normalizeProviderSettings(await bridge.getSettings());
}

export async function writeProviderSettings(settings: AppSettings): Promise<AppSettings> {
  const saved = normalizeProviderSettings(await bridge.updateSettings(normalizeProviderSettings(settings)));
  pageStore.store.setState({ settings: saved });
  return saved;
}

export function shareSettings(settings: AppSettings): void {
  pageStore.store.setState({ settings });
}
