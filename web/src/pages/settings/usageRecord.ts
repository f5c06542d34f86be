import type { UsageSession } from './usageStatistics';

// The usage record as the section reads it; every count may be missing.
export interface Totals {
  inputTokens?: number;
  outputTokens?: number;
  cacheWriteTokens?: number;
  cacheReadTokens?: number;
  totalTokens?: number;
}
export interface DailyUsage {
  date: string;
  cost?: number;
  sessions?: number;
}
export interface ModelUsage {
  model: string;
  totalCost?: number;
  totalTokens?: number;
  sessionCount?: number;
  inputTokens?: number;
  outputTokens?: number;
}
export interface UsageRecord {
  projectName?: string;
  totalSessions?: number;
  totalUsage?: Totals;
  estimatedCost?: number;
  sessions?: UsageSession[];
  dailyUsage?: DailyUsage[];
  weeklyComparison?: { trends?: { sessions?: number; cost?: number; tokens?: number } };
  byModel?: ModelUsage[];
  totalEngineUsageCount?: number;
  engineUsage?: { engine: string; count?: number }[];
  aiCodeModifiedLines?: number;
  dailyCodeChanges?: { date: string; modifiedLines?: number }[];
  lastUpdated?: number;
}

export const NO_DATA = '当前时间范围内暂无数据。';
export const n0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
