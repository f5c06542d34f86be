import { bridge } from '../../lib/bridge';
import type { AppSettings } from '../../lib/bridge/types';
import { pageStore } from '../../lib/store/store';

export const SETTINGS_NOT_LOADED = '设置尚未加载完成。';

/** Writes the settings with one list replaced; the answer becomes the store's settings. */
export async function writeSettingsList<K extends string>(
  settings: AppSettings | null,
  key: K,
  list: unknown[],
): Promise<AppSettings> {
  if (!settings) throw new Error(SETTINGS_NOT_LOADED);
  const saved = await bridge.updateSettings({ ...settings, [key]: list });
  pageStore.store.setState({ settings: saved });
  return saved;
}

/** "刷新": the stored settings read again into the store. */
export async function reloadSettings(): Promise<AppSettings> {
  const settings = await bridge.getSettings();
  pageStore.store.setState({ settings });
  return settings;
}

/** "刷新" of a section: reloads the settings; a failure goes to the section's notice. */
export async function refreshSettings(
  setBusy: (busy: boolean) => void,
  onError: (text: string) => void,
): Promise<void> {
  setBusy(true);
  try {
    await reloadSettings();
  } catch (e) {
    onError(e instanceof Error ? e.message : String(e));
  } finally {
    setBusy(false);
  }
}
