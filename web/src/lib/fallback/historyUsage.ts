// The browser fallback's history and usage answers: a page has no CLI session logs to read, so every
// list is empty and every count zero.

import type {
  LocalUsageStatistics,
  WorkspaceSessionCatalogPage,
  WorkspaceSessionMutationResponse,
  WorkspaceSessionProjectionSummary,
} from '../bridge/contract.gen';
import type { UsageStatisticsOptions } from '../bridge/desktop';

const week = () => ({ sessions: 0, cost: 0, tokens: 0 });

// Empty lists fit the whole record and the viewed cut alike.
export function emptyUsageStatistics(options: UsageStatisticsOptions): LocalUsageStatistics {
  const all = options?.scope === 'all';
  return {
    projectPath: options?.workspacePath || (all ? 'all' : 'current'),
    projectName: all ? '全部项目' : '当前项目',
    totalSessions: 0,
    totalUsage: { inputTokens: 0, outputTokens: 0, cacheWriteTokens: 0, cacheReadTokens: 0, totalTokens: 0 },
    estimatedCost: 0,
    sessions: [],
    dailyUsage: [],
    weeklyComparison: { currentWeek: week(), lastWeek: week(), trends: week() },
    byModel: [],
    totalEngineUsageCount: 0,
    engineUsage: [],
    aiCodeModifiedLines: 0,
    dailyCodeChanges: [],
    lastUpdated: Date.now(),
  };
}

export const emptySessionPage = (): WorkspaceSessionCatalogPage => ({
  data: [],
  nextCursor: null,
  partialSource: null,
});

export const emptyProjectionSummary = (workspaceId?: string | null): WorkspaceSessionProjectionSummary => ({
  scopeKind: 'project',
  ownerWorkspaceIds: workspaceId ? [workspaceId] : [],
  activeTotal: 0,
  archivedTotal: 0,
  allTotal: 0,
  filteredTotal: 0,
});

export const noSessionResults = (): WorkspaceSessionMutationResponse => ({ results: [] });
