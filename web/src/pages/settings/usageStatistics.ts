// The usage statistics view's range filter, paging and number formats.

import type { UsageRange } from '../../lib/services/usageStatistics';

export const USAGE_PAGE_SIZE = 20;
export const NO_DATA = '当前时间范围内暂无数据。';
const DAY_MS = 24 * 60 * 60 * 1000;

// Every count of the record is read through this: a missing or non-finite one shows as zero.
export const n0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** An entry's time: its timestamp, else its date (a plain calendar date is local midnight). */
export function entryTime(entry: { timestamp?: number | null; date?: string | null }): number {
  if (typeof entry.timestamp === 'number' && Number.isFinite(entry.timestamp)) return entry.timestamp;
  const date = entry.date ?? '';
  const plain = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (plain) return new Date(Number(plain[1]), Number(plain[2]) - 1, Number(plain[3])).getTime();
  const parsed = Date.parse(date);
  return Number.isFinite(parsed) ? parsed : 0;
}

export function inRange<T extends { timestamp?: number | null; date?: string | null }>(
  items: T[] | undefined,
  range: UsageRange,
  now = Date.now(),
): T[] {
  const list = items ?? [];
  if (range === 'all') return list;
  const from = now - (range === '7d' ? 7 : 30) * DAY_MS;
  return list.filter((e) => {
    const t = entryTime(e);
    return t > 0 && t >= from;
  });
}

export function formatTokens(value: unknown): string {
  const n = n0(value);
  if (n >= 1e9) return `${(n / 1e9).toFixed(1)}B`;
  if (n >= 1e6) return `${(n / 1e6).toFixed(1)}M`;
  if (n >= 1e3) return `${(n / 1e3).toFixed(1)}K`;
  return String(Math.max(0, Math.round(n)));
}

export function formatCost(value: unknown): string {
  return `$${n0(value).toFixed(4)}`;
}

export function trendChip(value: unknown): { text: string; direction: 'up' | 'down' | 'flat' } {
  const n = n0(value);
  if (n === 0) return { text: '→ 0% 对比上周', direction: 'flat' };
  return {
    text: `${n > 0 ? '↑' : '↓'} ${Math.abs(n).toFixed(1)}% 对比上周`,
    direction: n > 0 ? 'up' : 'down',
  };
}

export function dayLabel(ms: number, now = Date.now()): string {
  const days = Math.floor((now - ms) / DAY_MS);
  if (days <= 0) return '今天';
  if (days === 1) return '昨天';
  if (days < 7) return `${days}天前`;
  return new Date(ms).toLocaleDateString('zh-CN', { month: 'short', day: 'numeric' });
}

export function relativeTime(ms: number, now = Date.now()): string {
  const elapsed = now - ms;
  if (elapsed < 60_000) return '刚刚';
  if (elapsed < 3_600_000) return `${Math.floor(elapsed / 60_000)}分钟前`;
  if (elapsed < DAY_MS) return `${Math.floor(elapsed / 3_600_000)}小时前`;
  return dayLabel(ms, now);
}

export function monthDay(date: string): string {
  const t = entryTime({ date });
  if (!t) return date;
  const d = new Date(t);
  return `${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

interface Ranked {
  timestamp?: number | null;
  cost?: number | null;
}

/** The sessions by cost or by time, the highest or newest first. */
export function sortSessions<T extends Ranked>(sessions: T[], sort: 'cost' | 'time'): T[] {
  return [...sessions].sort((a, b) =>
    sort === 'cost' ? n0(b.cost) - n0(a.cost) : n0(b.timestamp) - n0(a.timestamp),
  );
}

/** One page of the sorted sessions, each with its rank on the whole list. */
export function sessionPage<T>(sorted: T[], page: number) {
  const pages = Math.max(1, Math.ceil(sorted.length / USAGE_PAGE_SIZE));
  const shown = Math.min(Math.max(1, page), pages);
  const from = (shown - 1) * USAGE_PAGE_SIZE;
  return {
    pages,
    page: shown,
    rows: sorted.slice(from, from + USAGE_PAGE_SIZE).map((s, i) => ({ rank: from + i + 1, session: s })),
  };
}

/**
 * A bar's size in per cent of the largest value, bounded to 0..100. Costs are fractions of a
 * dollar, so the largest value has no floor; with nothing above zero every bar is empty.
 */
export function barPercent(value: unknown, largest: number): number {
  if (!(largest > 0)) return 0;
  return Math.min(100, Math.max(0, (n0(value) / largest) * 100));
}
