// The fallback's slash commands, session listings, usage, terminals and run console.

import { KEYS, clone } from './fallbackState';
import {
  executeFallbackAcpCommand,
  fallbackAcpCapabilities,
  fallbackAcpCommands,
  fallbackAcpSession,
  initialAcpSession,
} from './acpCommands';
import {
  emptyProjectionSummary,
  emptySessionPage,
  emptyUsageStatistics,
  noSessionResults,
} from './historyUsage';
import type { UsageStatisticsOptions } from '../bridge/desktop';
import { nothing, refuse, type Members, type NativeOf } from './memberKit';

export function catalogMembers(n: NativeOf) {
  const consoleOnly = refuse('运行控制台仅在桌面端运行时可用。');
  // The slash-command session lives as long as the page.
  const session = initialAcpSession();
  return {
    executeAcpCommand: async (command, cliId) =>
      executeFallbackAcpCommand(command, cliId, {
        session,
        memory: n().context,
        saveMemory: () => n().save(KEYS.context, n().context),
        agents: n().state.agents ?? [],
      }),
    getAcpCommands: async (cliId) => clone(fallbackAcpCommands(cliId)),
    getAcpSession: async () => fallbackAcpSession(session),
    getAcpCapabilities: async (cliId) => fallbackAcpCapabilities(cliId),
    localUsageStatistics: async (options: UsageStatisticsOptions) => emptyUsageStatistics(options),
    listWorkspaceSessions: async () => emptySessionPage(),
    listGlobalCodexSessions: async () => emptySessionPage(),
    listProjectRelatedCodexSessions: async () => emptySessionPage(),
    getWorkspaceSessionProjectionSummary: async (workspaceId) => emptyProjectionSummary(workspaceId),
    archiveWorkspaceSessions: async () => noSessionResults(),
    unarchiveWorkspaceSessions: async () => noSessionResults(),
    deleteWorkspaceSessions: async () => noSessionResults(),
    ensurePtySession: async () => ({ output: '', last: 0 }),
    writePtyInput: nothing,
    resizePtySession: nothing,
    closePtySession: nothing,
    listPtySessions: async () => [],
    runtimeLogDetectProfiles: async () => [],
    runtimeLogGetSession: async () => null,
    runtimeLogStart: consoleOnly,
    runtimeLogStop: consoleOnly,
    runtimeLogMarkExit: consoleOnly,
  } satisfies Members;
}
