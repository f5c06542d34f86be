// The session management view's rules: entries, bulk-action groups and their results, notices.

import type {
  TrashedItem,
  WorkspaceSessionMutationResponse,
  WorkspaceSessionMutationResult,
} from '../../lib/bridge/contract.gen';
import type { SessionEntry } from '../../lib/services/workspaceSessions';
import type { TerminalTabRecord } from '../../lib/store/records';
import { CLI_IDS, cliName, cliRowOrFirst, type CliId } from '../../lib/clis';

export type { SessionEntry };

export const UNASSIGNED_WORKSPACE = '__global_unassigned__';

export const UNRESOLVED_TEXT = '这条会话还没有解析出唯一归属项目，当前不能直接归档、取消归档或删除。';
export const INCOMPLETE_TEXT = '会话治理结果不完整，请刷新后重试。';

export type BulkKind = 'archive' | 'unarchive' | 'delete';
export type StatusFilter = 'active' | 'archived' | 'all';

export interface EntryResult {
  key: string;
  sessionId: string;
  workspaceId: string;
  ok: boolean;
  archivedAt?: number | string | null;
  error?: string | null;
  code?: string | null;
  /** Where a deletion put the session's files. */
  trashed?: TrashedItem[];
}

export const ENGINES: readonly { id: string; label: string }[] = [
  { id: '', label: '全部引擎' },
  ...CLI_IDS.map((id) => ({ id, label: cliName(id) })),
  { id: 'opencode', label: 'OpenCode' },
];

/** The engine's label as the filter names it. */
export const engineLabel = (engine: string) => ENGINES.find((e) => e.id === engine)?.label ?? engine;

export const STATUS_LABELS: Record<StatusFilter, string> = {
  active: '仅显示活跃',
  archived: '仅显示归档',
  all: '显示全部',
};

export const entryKey = (e: Pick<SessionEntry, 'workspaceId' | 'sessionId'>) =>
  `${e.workspaceId}::${e.sessionId}`;

export function engineOf(engine: string | null | undefined): CliId | 'opencode' {
  return engine === 'opencode' ? engine : cliRowOrFirst(engine).id;
}

export function sessionQuery(filters: { keyword: string; engine: string; status: StatusFilter }) {
  return {
    keyword: filters.keyword.trim() || null,
    engine: filters.engine.trim() || null,
    status: filters.status,
  };
}

/** A whole, non-negative count; anything else is 0. */
export function countText(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
}

export function updatedText(ms: number | null | undefined): string {
  if (typeof ms !== 'number' || !(ms > 0)) return '--';
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return '--';
  return date.toLocaleString('zh-CN', {
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    hour12: false,
  });
}

/** The selected entries grouped by workspace, in the order their workspaces first appear. */
export function bulkGroups(entries: SessionEntry[]): { workspaceId: string; sessionIds: string[] }[] {
  const groups: { workspaceId: string; sessionIds: string[] }[] = [];
  for (const e of entries) {
    if (e.workspaceId === UNASSIGNED_WORKSPACE) continue;
    let group = groups.find((g) => g.workspaceId === e.workspaceId);
    if (!group) groups.push((group = { workspaceId: e.workspaceId, sessionIds: [] }));
    group.sessionIds.push(e.sessionId);
  }
  return groups;
}

type CallGroup = (workspaceId: string, sessionIds: string[]) => Promise<WorkspaceSessionMutationResponse>;

/** Runs one call per workspace group, one after another, and reads a result for every entry. */
export async function runBulk(selected: SessionEntry[], call: CallGroup): Promise<EntryResult[]> {
  const results: EntryResult[] = selected
    .filter((e) => e.workspaceId === UNASSIGNED_WORKSPACE)
    .map((e) => ({
      key: entryKey(e),
      sessionId: e.sessionId,
      workspaceId: e.workspaceId,
      ok: false,
      error: UNRESOLVED_TEXT,
      code: 'OWNER_WORKSPACE_UNRESOLVED',
    }));
  for (const group of bulkGroups(selected)) {
    const base = (sessionId: string) => ({
      key: entryKey({ workspaceId: group.workspaceId, sessionId }),
      sessionId,
      workspaceId: group.workspaceId,
    });
    let items: WorkspaceSessionMutationResult[];
    try {
      items = (await call(group.workspaceId, group.sessionIds)).results;
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      for (const id of group.sessionIds)
        results.push({ ...base(id), ok: false, error: message, code: 'MUTATION_REQUEST_FAILED' });
      continue;
    }
    for (const id of group.sessionIds) {
      const item = items.find((r) => r.sessionId === id);
      if (!item)
        results.push({ ...base(id), ok: false, error: INCOMPLETE_TEXT, code: 'MISSING_MUTATION_RESULT' });
      else
        results.push({
          ...base(id),
          ok: item.ok,
          archivedAt: item.archivedAt ?? null,
          error: item.error ?? null,
          code: item.code ?? null,
          trashed: item.trashed ?? [],
        });
    }
  }
  return results;
}

const DONE: Record<BulkKind, string> = { archive: '已归档', unarchive: '已取消归档', delete: '已删除' };

export function bulkNotice(kind: BulkKind, results: EntryResult[]): { text: string; error: boolean } {
  const failed = results.filter((r) => !r.ok);
  const ok = results.length - failed.length;
  if (failed.length === 0) return { text: `${DONE[kind]} ${ok} 条会话。`, error: false };
  const reasons = failed.map((r) => (r.error ?? '').trim() || '未知错误');
  return { text: `已处理 ${ok} 条，${failed.length} 条失败。${reasons.join(' · ')}`, error: true };
}

/** The strict list after a bulk action: what no longer matches the status filter goes. */
export function afterBulk(
  entries: SessionEntry[],
  kind: BulkKind,
  results: EntryResult[],
  status: StatusFilter,
): SessionEntry[] {
  const done = new Map(results.filter((r) => r.ok).map((r) => [r.key, r]));
  return entries.flatMap((e) => {
    const r = done.get(entryKey(e));
    if (!r) return [e];
    if (kind === 'delete' || status !== 'all') return [];
    return [{ ...e, archivedAt: kind === 'archive' ? (r.archivedAt ?? Date.now()) : null }];
  });
}

/**
 * The tab whose conversation is this CLI session: the one whose own session of that CLI has the
 * listed id. Null for a session no tab of Quarrow ran (started in the CLI itself, or its tab closed).
 */
export function tabOfSession(
  tabs: readonly Pick<TerminalTabRecord, 'id' | 'transportSessions'>[],
  entry: Pick<SessionEntry, 'sessionId' | 'engine'>,
): string | null {
  const engine = engineOf(entry.engine);
  const tab = tabs.find((t) => t.transportSessions[engine]?.threadId === entry.sessionId);
  return tab?.id ?? null;
}

/** Why a listed session cannot open here. */
export function notOpenedText(entry: Pick<SessionEntry, 'title' | 'engine'>): string {
  const title = entry.title?.trim() || '未命名会话';
  return `“${title}”不是 Quarrow 的标签里进行的会话（或它的标签已关闭），这里无法打开它的对话。`;
}
