import type { AppSettings as SettingsRecord } from '../bridge/contract.gen';
import type { AppSettings } from '../bridge/types';

/** The settings as the native record types them, for the fields the page's own record leaves open. */
export const settingsRecord = (settings: AppSettings | null | undefined): Partial<SettingsRecord> =>
  (settings ?? {}) as Partial<SettingsRecord>;
