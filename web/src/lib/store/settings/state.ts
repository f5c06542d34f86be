// The settings' state: the saved settings and what each CLI offers (skills, capabilities), loaded once.

import type { AppSettings } from '../../bridge/types';
import type { AcpCapabilities, CliSkillItem } from '../../bridge/contract.gen';

export type LoadStatus = 'loading' | 'ready' | 'error';

export interface SettingsState {
  settings: AppSettings | null;
  acpCapabilitiesByCli: Record<string, AcpCapabilities>;
  acpCapabilityStatusByCli: Record<string, LoadStatus>;
  cliSkillsByContext: Record<string, CliSkillItem[]>;
  cliSkillStatusByContext: Record<string, LoadStatus>;
}

export interface SettingsActions {
  updateSettings(settings: AppSettings): Promise<AppSettings>;
  loadCliSkills(cliId: string, workspaceId: string, force?: boolean): Promise<CliSkillItem[]>;
  loadAcpCapabilities(cliId: string, force?: boolean): Promise<AcpCapabilities | null>;
}

export function initialSettingsState(): SettingsState {
  return {
    settings: null,
    acpCapabilitiesByCli: {},
    acpCapabilityStatusByCli: {},
    cliSkillsByContext: {},
    cliSkillStatusByContext: {},
  };
}
