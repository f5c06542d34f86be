// The settings' state: the saved settings and what each CLI offers (skills, capabilities), loaded once.

import type { AppSettings } from '../../bridge/types';
import type { AcpCapabilities, CliSkillItem, SecretsStatus, SettingsChange } from '../../bridge/contract.gen';
import type { ModelProviderConfig, ServiceType } from '../../providers';
import { APP_VERSION } from './builtVersion';

export type LoadStatus = 'loading' | 'ready' | 'error';

export interface SettingsState {
  settings: AppSettings | null;
  /** The revision `settings` were stored at; null before they are read. */
  settingsRevision: number | null;
  /** Whether the passwords and API keys have come from the credential store; null before it is asked. */
  secretsStatus: SecretsStatus | null;
  /** The version the shell reports, else the one the page was built with. */
  appVersion: string;
  acpCapabilitiesByCli: Record<string, AcpCapabilities>;
  acpCapabilityStatusByCli: Record<string, LoadStatus>;
  cliSkillsByContext: Record<string, CliSkillItem[]>;
  cliSkillStatusByContext: Record<string, LoadStatus>;
}

export interface SettingsActions {
  /** Saves `settings`, made from `from` (the store's settings when not given), merged on its revision. */
  updateSettings(settings: AppSettings, from?: AppSettings | null): Promise<AppSettings>;
  /** Another page's change (or the native side's own) of the stored settings. */
  applySettingsChange(change: SettingsChange): void;
  /** "刷新": the stored settings read again. */
  reloadSettings(): Promise<AppSettings>;
  /** Writes `settings` with one list replaced; fails while the settings are not loaded. */
  writeSettingsList(settings: AppSettings | null, key: string, list: unknown[]): Promise<AppSettings>;
  /** The stored settings with normalised provider lists; the store's copy stays as it is. */
  readProviderSettings(): Promise<AppSettings>;
  /** Writes the settings with normalised provider lists, made from the copy `from`; the answer becomes the store's settings. */
  writeProviderSettings(settings: AppSettings, from: AppSettings): Promise<AppSettings>;
  /** Has the provider's model list fetched again and puts the answer in place of its entry. */
  refreshProviderModels(
    settings: AppSettings,
    type: ServiceType,
    providerId: string,
  ): Promise<{ provider: ModelProviderConfig; settings: AppSettings }>;
  loadCliSkills(cliId: string, workspaceId: string, force?: boolean): Promise<CliSkillItem[]>;
  loadAcpCapabilities(cliId: string, force?: boolean): Promise<AcpCapabilities | null>;
  /** Asks the shell for the application's version, once a page. */
  readAppVersion(): Promise<void>;
  /** Takes the native side's word on the secrets; once they have come, the settings are read again. */
  applySecretsStatus(status: SecretsStatus): Promise<void>;
}

export function initialSettingsState(): SettingsState {
  return {
    settings: null,
    settingsRevision: null,
    secretsStatus: null,
    appVersion: APP_VERSION,
    acpCapabilitiesByCli: {},
    acpCapabilityStatusByCli: {},
    cliSkillsByContext: {},
    cliSkillStatusByContext: {},
  };
}
