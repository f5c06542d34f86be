// The settings sections' writes and "刷新", through the settings in the page store.

import type { AppSettings } from '../bridge/types';
import { pageStore } from '../store/store';

export { SETTINGS_NOT_LOADED } from '../store/settings/settings';
export { providerSettingsOf } from '../store/settings/providerSettings';

/** Writes the settings with one list replaced; the answer becomes the store's settings. */
export const writeSettingsList = (settings: AppSettings | null, key: string, list: unknown[]) =>
  pageStore.store.getState().writeSettingsList(settings, key, list);

/** "刷新" of a section: reloads the settings; a failure goes to the section's notice. */
export async function refreshSettings(
  setBusy: (busy: boolean) => void,
  onError: (text: string) => void,
): Promise<void> {
  setBusy(true);
  try {
    await pageStore.store.getState().reloadSettings();
  } catch (e) {
    onError(e instanceof Error ? e.message : String(e));
  } finally {
    setBusy(false);
  }
}
