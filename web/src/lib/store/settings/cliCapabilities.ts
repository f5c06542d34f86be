// What each CLI offers: its skills per workspace and its capabilities, each loaded once and again
// only on request or after a failure.

import type { CliSkillItem } from '../../bridge/contract.gen';
import { LatestByKey } from '../../requests/latest';
import type { StoreKit } from '../storeKit';
import type { SettingsActions } from './state';

export function createCliCapabilityActions(
  kit: StoreKit,
): Pick<SettingsActions, 'loadCliSkills' | 'loadAcpCapabilities'> {
  const { bridge, get, set } = kit;
  // A forced read while one runs replaces it: the older answer, coming later, is not kept.
  const skillReads = new LatestByKey();
  const capabilityReads = new LatestByKey();
  return {
    async loadCliSkills(cliId, workspaceId, force = false) {
      const workspace = get().workspaces.find((w) => w.id === workspaceId);
      if (!workspace) return [];
      const key = `${cliId}:${workspaceId}`;
      const status = get().cliSkillStatusByContext[key];
      if (!force && (status === 'ready' || status === 'loading')) return get().cliSkillsByContext[key] ?? [];
      const reads = skillReads.of(key);
      const mine = reads.take();
      const store = (list: CliSkillItem[], state: 'loading' | 'ready' | 'error') =>
        reads.holds(mine) &&
        set((s) => ({
          cliSkillsByContext:
            state === 'loading' ? s.cliSkillsByContext : { ...s.cliSkillsByContext, [key]: list },
          cliSkillStatusByContext: { ...s.cliSkillStatusByContext, [key]: state },
        }));
      store([], 'loading');
      try {
        const list = (await bridge.getCliSkills(cliId, workspace.rootPath, workspaceId)) ?? [];
        store(list, 'ready');
        return list;
      } catch {
        store([], 'error');
        return [];
      }
    },

    async loadAcpCapabilities(cliId, force = false) {
      const status = get().acpCapabilityStatusByCli[cliId];
      const cached = get().acpCapabilitiesByCli[cliId] ?? null;
      if (!force && ((status === 'ready' && cached) || status === 'loading')) return cached;
      const reads = capabilityReads.of(cliId);
      const mine = reads.take();
      const setStatus = (state: 'loading' | 'ready' | 'error') =>
        reads.holds(mine) &&
        set((s) => ({ acpCapabilityStatusByCli: { ...s.acpCapabilityStatusByCli, [cliId]: state } }));
      setStatus('loading');
      try {
        const answer = await bridge.getAcpCapabilities(cliId);
        if (reads.holds(mine))
          set((s) => ({ acpCapabilitiesByCli: { ...s.acpCapabilitiesByCli, [cliId]: answer } }));
        setStatus('ready');
        return answer;
      } catch {
        setStatus('error');
        return null;
      }
    },
  };
}
