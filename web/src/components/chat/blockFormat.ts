// Pure helpers of the chat message and block views: durations, counts, tones, previews, diffs and
// the grouping of a block list.

import type { ChatMessageBlock } from '../../lib/bridge/types';
import type { BlockOf } from '../../lib/chat/blocks';

export type Tone = 'success' | 'warning' | 'danger' | 'neutral';

/** 59,949 ms gives "59.9s", 600,000 "10min", 5,400,000 "1.5h". */
export function formatDuration(ms: number): string {
  const s = Math.max(0, ms / 1000);
  if (s < 60) return `${s.toFixed(1)}s`;
  const m = s / 60;
  if (m < 60) return `${m < 10 ? m.toFixed(1) : Math.round(m)}min`;
  const h = m / 60;
  return `${h < 10 ? h.toFixed(1) : Math.round(h)}h`;
}

/** Goal elapsed time: 3,725 s gives "1h 2m", 7,200 "2h". */
export function formatElapsed(seconds: unknown): string | null {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return null;
  const s = Math.floor(seconds);
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  const rest = m % 60;
  return rest === 0 ? `${h}h` : `${h}h ${rest}m`;
}

export function formatTokenCount(value: unknown): string | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  const sign = value < 0 ? '-' : '';
  const n = Math.abs(value);
  if (n >= 1_000_000) return `${sign}${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${sign}${(n / 1_000).toFixed(1)}K`;
  return `${sign}${Math.round(n)}`;
}

/** "1.5K/20.0K" for 1,500 of 20,000. */
export function formatTokenUse(used: unknown, budget: unknown): string | null {
  const u = formatTokenCount(used);
  if (u === null) return null;
  const b = formatTokenCount(budget);
  return b === null ? u : `${u}/${b}`;
}

export function statusTone(status: unknown, exitCode?: unknown): Tone {
  const word = typeof status === 'string' ? status.trim().toLowerCase() : '';
  if (word === 'failed' || (typeof exitCode === 'number' && exitCode !== 0)) return 'danger';
  if (word === 'declined') return 'warning';
  if (word === 'completed' || word === 'success' || word === 'ok' || exitCode === 0) return 'success';
  return 'neutral';
}

export function titleCase(text: string): string {
  return text
    .replace(/[-_]+/g, ' ')
    .replace(/(^|\s)(\S)/g, (_a, space: string, c: string) => space + c.toUpperCase());
}

export function shortPreview(
  text: string,
  lines: number,
  chars: number,
): { text: string; truncated: boolean } {
  const trimmed = text.trimEnd();
  const all = trimmed.split('\n');
  if (all.length <= lines && trimmed.length <= chars) return { text: trimmed, truncated: false };
  let preview = all.slice(0, lines).join('\n');
  if (preview.length > chars) preview = `${preview.slice(0, chars).trimEnd()}...`;
  return { text: preview, truncated: true };
}

export function fileNameOf(path: string): string {
  const segments = path.replace(/[/\\]+$/, '').split(/[/\\]/);
  return segments[segments.length - 1] || path;
}

function withoutTrailingSlash(path: string): string {
  return path.replace(/\/+$/, '') || (path.startsWith('/') ? '/' : '');
}

/** The folder chip shows when the folder differs from the workspace root (POSIX comparison). */
export function showsFolderChip(cwd: unknown, root: string | null | undefined): boolean {
  if (typeof cwd !== 'string' || cwd.trim() === '') return false;
  if (!root) return true;
  return withoutTrailingSlash(cwd.trim()) !== withoutTrailingSlash(root.trim());
}

export type DiffRow =
  | { kind: 'hunk'; text: string }
  | { kind: 'added' | 'deleted' | 'context' | 'note'; prefix: string; text: string };

export function parseDiff(diff: string): { rows: DiffRow[]; additions: number; deletions: number } {
  const rows: DiffRow[] = [];
  let additions = 0;
  let deletions = 0;
  for (const line of diff.split('\n')) {
    if (!line || /^(?:diff --git|index |--- |\+\+\+ )/.test(line)) continue;
    if (line.startsWith('@@')) rows.push({ kind: 'hunk', text: line });
    else if (line.startsWith('+')) {
      additions += 1;
      rows.push({ kind: 'added', prefix: '+', text: line.slice(1) });
    } else if (line.startsWith('-')) {
      deletions += 1;
      rows.push({ kind: 'deleted', prefix: '-', text: line.slice(1) });
    } else if (line.startsWith(' ')) rows.push({ kind: 'context', prefix: ' ', text: line.slice(1) });
    else if (line.startsWith('\\')) rows.push({ kind: 'note', prefix: '·', text: line });
  }
  return { rows, additions, deletions };
}

export function fileChangeLabel(block: BlockOf<'fileChange'>): {
  label: string;
  colour: 'green' | 'red' | 'blue' | 'amber';
} {
  if (block.changeType === 'add') return { label: 'Added', colour: 'green' };
  if (block.changeType === 'delete') return { label: 'Deleted', colour: 'red' };
  if (typeof block.movePath === 'string' && block.movePath) return { label: 'Moved', colour: 'blue' };
  return { label: 'Updated', colour: 'amber' };
}

export const PLAN_KINDS = new Set(['plan', 'orchestrationPlan', 'orchestrationStep']);

export type BlockItem =
  | { kind: 'block'; block: ChatMessageBlock; index: number }
  | { kind: 'timeline'; blocks: ChatMessageBlock[]; index: number };

/** One item per block, except that each run of planning blocks becomes one timeline. */
export function groupBlocks(blocks: ChatMessageBlock[]): BlockItem[] {
  const items: BlockItem[] = [];
  blocks.forEach((block, index) => {
    const last = items[items.length - 1];
    if (PLAN_KINDS.has(block.kind)) {
      if (last?.kind === 'timeline' && index === last.index + last.blocks.length) last.blocks.push(block);
      else items.push({ kind: 'timeline', blocks: [block], index });
    } else items.push({ kind: 'block', block, index });
  });
  return items;
}

export function activityLabel(blocks: ChatMessageBlock[]): string {
  const kind = blocks[blocks.length - 1]?.kind;
  switch (kind) {
    case 'image':
      return 'Saving image';
    case 'command':
    case 'tool':
    case 'subagent':
    case 'approvalRequest':
      return 'Running tools';
    case 'fileChange':
      return 'Updating files';
    case 'reasoning':
    case 'plan':
    case 'orchestrationPlan':
    case 'orchestrationStep':
    case 'autoRoute':
      return 'Planning';
    default:
      return 'Responding';
  }
}

const GOAL_STATES: Record<string, { label: string; colour: string; message: string }> = {
  paused: { label: 'Paused', colour: 'amber', message: 'Goal paused' },
  budgetLimited: { label: 'Budget limited', colour: 'amber', message: 'Goal paused by budget' },
  complete: { label: 'Complete', colour: 'green', message: 'Goal completed' },
  loading: { label: 'Loading', colour: 'grey', message: 'Updating goal state' },
  none: { label: 'No goal', colour: 'grey', message: 'No goal is set' },
  cleared: { label: 'Cleared', colour: 'grey', message: 'Goal cleared' },
};

export function goalStrip(block: BlockOf<'codexGoal'>, streaming: boolean) {
  const status = typeof block.status === 'string' ? block.status : '';
  const known =
    status === 'active'
      ? {
          label: 'Active',
          colour: 'blue',
          message: streaming ? 'Working toward the active goal' : 'Goal is active',
        }
      : (GOAL_STATES[status] ?? {
          label: status ? titleCase(status) : 'Goal',
          colour: 'grey',
          message: 'Goal state updated',
        });
  const own = typeof block.message === 'string' ? block.message.trim() : '';
  const live = streaming && status === 'active';
  return {
    ...known,
    message: own && status !== 'active' ? own : known.message,
    live,
    elapsed: live ? formatElapsed(block.elapsedSeconds) : null,
    tokens: live ? formatTokenUse(block.tokensUsed, block.tokenBudget) : null,
  };
}

/**
 * The address an image is shown from: a data URL as it is, a local path through the asset route
 * (which refuses anything outside its scope); nothing from other servers.
 */
export function imageAddress(
  source: unknown,
  path: unknown,
  toAsset: (path: string) => string | null,
): string | null {
  if (typeof source === 'string' && source.startsWith('data:')) return source;
  if (typeof path !== 'string' || !path) return null;
  if (path.startsWith('data:')) return path;
  if (/^[a-z][a-z0-9+.-]*:/i.test(path)) return null;
  return toAsset(path);
}
