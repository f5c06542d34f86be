// The shared vocabulary of the automation pages: status labels and tones, mode and profile
// labels, the date and duration formats, and the text form of a run's messages.

import type { RunMessage } from '../../lib/store/automation/runLog';
import { cliRow } from '../../lib/clis';

export type Tone = 'slate' | 'indigo' | 'sky' | 'amber' | 'emerald' | 'rose' | 'cyan' | 'orange' | 'violet';

const STATUSES: Record<string, [string, Tone]> = {
  queued: ['未执行', 'slate'],
  draft: ['草稿', 'slate'],
  scheduled: ['待执行', 'indigo'],
  running: ['运行中', 'sky'],
  validating: ['验收中', 'indigo'],
  paused: ['已暂停', 'amber'],
  blocked: ['已阻塞', 'amber'],
  completed: ['已完成', 'emerald'],
  failed: ['失败', 'rose'],
  cancelled: ['已取消', 'rose'],
  success: ['成功', 'emerald'],
  partial: ['部分完成', 'cyan'],
  waiting_human: ['等待人工处理', 'amber'],
  blocked_by_policy: ['策略拦截', 'orange'],
  blocked_by_environment: ['环境阻塞', 'violet'],
  unknown: ['待确认', 'slate'],
};

export function statusLabel(status: string | null | undefined): string {
  const word = status ?? '';
  return STATUSES[word]?.[0] ?? word;
}

export function statusTone(status: string | null | undefined): Tone {
  return STATUSES[status ?? '']?.[1] ?? 'slate';
}

export const ACTIVE_STATUSES = ['running', 'validating', 'scheduled', 'paused'];
export const isActiveStatus = (status: string | null | undefined) => ACTIVE_STATUSES.includes(status ?? '');

export function decisionLabel(decision: string | null | undefined): string {
  if (decision === 'pass') return '通过';
  if (decision === 'blocked') return '阻塞';
  if (decision === 'fail_with_feedback') return '未通过';
  return '待确认';
}

export function executionModeLabel(mode: string | null | undefined): string {
  return cliRow(mode)?.name ?? '自动模式';
}

export function permissionShortLabel(profile: string | null | undefined): string {
  if (profile === 'full-access') return 'full access';
  if (profile === 'read-only') return 'read-only';
  return 'standard';
}

/** A node's mode or profile, where "inherit" names the workflow's default. */
export function inheritedLabel(value: string, fallback: string, label: (v: string) => string): string {
  return value === 'inherit' ? `继承 · ${label(fallback)}` : label(value);
}

export const CONTEXT_STRATEGIES: [string, string][] = [
  ['resume-per-cli', '按执行方延续进度'],
  ['kernel-only', '仅交接任务要点'],
  ['session-pool', '全流程共享完整背景'],
];

export function contextStrategyLabel(value: string | null | undefined): string {
  if (!value) return '未设置';
  return CONTEXT_STRATEGIES.find(([v]) => v === value)?.[1] ?? value;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "MM/DD HH:mm" in the web view's local time. */
export function formatDateTime(value: string | null | undefined): string {
  if (!value) return '-';
  const t = Date.parse(value);
  if (Number.isNaN(t)) return value;
  const d = new Date(t);
  return `${pad(d.getMonth() + 1)}/${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function formatDuration(
  start: string | null | undefined,
  end: string | null | undefined,
  now: number = Date.now(),
): string {
  if (!start) return '-';
  const from = Date.parse(start);
  const to = end ? Date.parse(end) : now;
  if (Number.isNaN(from) || Number.isNaN(to) || to < from) return '-';
  const seconds = Math.round((to - from) / 1000);
  if (seconds >= 3600) return `${Math.floor(seconds / 3600)}h ${Math.floor((seconds % 3600) / 60)}m`;
  if (seconds >= 60) return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
  return `${seconds}s`;
}

export type { RunMessage };

export const shownText = (m: RunMessage) => (m.rawContent || m.content || '').trim();

/** Oldest first; equal or unparsable times keep their order of arrival. */
export function orderMessages<T extends RunMessage>(messages: readonly T[]): T[] {
  const keyed = messages.map((m, i) => ({ m, i, t: Date.parse(m.timestamp ?? '') }));
  const parsed = keyed.filter((k) => !Number.isNaN(k.t)).sort((a, b) => a.t - b.t || a.i - b.i);
  // Unparsable times stay in their slots; the parsed ones fill the rest in time order.
  let next = 0;
  return keyed.map((k) => (Number.isNaN(k.t) ? k.m : parsed[next++].m));
}

export function speakerOf(m: RunMessage): string {
  if (m.role === 'user') return 'INPUT';
  if (m.role === 'assistant') return m.cliId ? m.cliId.toUpperCase() : 'ASSISTANT';
  return 'SYSTEM';
}

export function logText(messages: readonly RunMessage[]): string {
  return orderMessages(messages)
    .filter((m) => shownText(m) !== '')
    .map((m) => `[${formatDateTime(m.timestamp)}] ${speakerOf(m)}\n${shownText(m)}`)
    .join('\n\n');
}

export function logEntryCount(messages: readonly RunMessage[]): number {
  return messages.filter((m) => shownText(m) !== '').length;
}

/** The card tone of a list entry by its newest run; the workflows list also tones "paused". */
export function cardTone(status: string | null | undefined, pausedToo = false): Tone | 'white' {
  switch (status) {
    case 'completed':
      return 'emerald';
    case 'running':
      return 'sky';
    case 'validating':
    case 'scheduled':
      return 'indigo';
    case 'blocked':
      return 'amber';
    case 'paused':
      return pausedToo ? 'amber' : 'white';
    case 'failed':
    case 'cancelled':
      return 'rose';
    default:
      return 'white';
  }
}

/** The newest record by the parsed instant of `createdAt`; text order only where it does not parse. */
export function newestByCreatedAt<T extends { createdAt?: string | null }>(
  items: readonly T[],
): T | undefined {
  return sortNewestFirst(items)[0];
}

export function sortNewestFirst<T extends { createdAt?: string | null }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => {
    const ta = Date.parse(a.createdAt ?? '');
    const tb = Date.parse(b.createdAt ?? '');
    if (!Number.isNaN(ta) && !Number.isNaN(tb)) return tb - ta;
    const sa = a.createdAt ?? '';
    const sb = b.createdAt ?? '';
    return sa < sb ? 1 : sa > sb ? -1 : 0;
  });
}

export { failureOr as failureText } from '../../lib/requests/failure';
