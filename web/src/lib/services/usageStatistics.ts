// The usage statistics section's server data: one request at a time for the newest scope, range
// and refresh.

import { bridge } from '../bridge';
import type { ViewedUsageStatistics } from '../bridge/contract.gen';
import { useCoalescedRequest } from '../requests/coalescedRequest';

export type UsageScope = 'current' | 'all';
export type UsageRange = '7d' | '30d' | 'all';

export interface UsageQuery {
  scope: UsageScope;
  range: UsageRange;
  // The project of scope "current"; null for every project.
  workspacePath: string | null;
  // Counts the user's refreshes, so that each one asks again.
  refresh: number;
}

export interface UsageStatisticsView {
  // The newest answer; a running request keeps the previous one until its answer comes.
  record: ViewedUsageStatistics | null;
  loading: boolean;
  error: string | null;
}

const keyOf = (q: UsageQuery) => JSON.stringify([q.scope, q.range, q.workspacePath, q.refresh]);

function loadUsage(q: UsageQuery): Promise<ViewedUsageStatistics> {
  return bridge.localUsageStatistics({
    scope: q.scope,
    provider: 'all',
    dateRange: q.range,
    workspacePath: q.workspacePath,
    viewFields: true,
  });
}

/** The statistics of `query`; null asks nothing and shows nothing. */
export function useUsageStatistics(query: UsageQuery | null): UsageStatisticsView {
  const answer = useCoalescedRequest(query, keyOf, loadUsage);
  if (query === null) return { record: null, loading: false, error: null };
  const loading = answer?.key !== keyOf(query);
  return { record: answer?.value ?? null, loading, error: loading ? null : (answer?.error ?? null) };
}
