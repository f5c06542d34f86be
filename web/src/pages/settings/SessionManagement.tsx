import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ChevronDown, ChevronRight, RefreshCw } from 'lucide-react';
import { bridge } from '../../lib/bridge';
import { usePageStore } from '../../lib/store/store';
import {
  ENGINES,
  SESSION_PAGE_SIZE,
  STATUS_LABELS,
  UNASSIGNED_WORKSPACE,
  afterBulk,
  bulkNotice,
  countText,
  engineOf,
  entryKey,
  runBulk,
  sessionQuery,
  updatedText,
  type BulkKind,
  type SessionEntry,
  type StatusFilter,
} from './sessionCatalog';

interface ListState {
  entries: SessionEntry[];
  cursor: string | null;
  partialSource: string | null;
  error: string | null;
  loading: boolean;
  loadingMore: boolean;
}

interface Summary {
  filteredTotal?: number;
  ownerWorkspaceIds?: string[];
  activeTotal?: number;
  partialSources?: string[];
}

const EMPTY_LIST: ListState = {
  entries: [],
  cursor: null,
  partialSource: null,
  error: null,
  loading: false,
  loadingMore: false,
};
const ENGINE_LABEL: Record<string, string> = {
  codex: 'Codex',
  claude: 'Claude',
  gemini: 'Gemini',
  opencode: 'OpenCode',
};

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
type Page = { data?: SessionEntry[]; nextCursor?: string | null; partialSource?: string | null };

/** One paged list with its own request counter; older answers are dropped. */
function useSessionList() {
  const [state, setState] = useState<ListState>(EMPTY_LIST);
  const counter = useRef(0);
  const load = useCallback(
    async (
      fetchPage: ((cursor: string | null) => Promise<unknown>) | null,
      append: boolean,
      cursor: string | null,
    ) => {
      const ticket = ++counter.current;
      if (!fetchPage) {
        setState(EMPTY_LIST);
        return;
      }
      setState((s) => (append ? { ...s, loadingMore: true } : { ...s, loading: true, error: null }));
      try {
        const page = ((await fetchPage(append ? cursor : null)) ?? {}) as Page;
        if (ticket !== counter.current) return;
        setState((s) => ({
          entries: append ? [...s.entries, ...(page.data ?? [])] : (page.data ?? []),
          cursor: page.nextCursor ?? null,
          partialSource: page.partialSource ?? null,
          error: null,
          loading: false,
          loadingMore: false,
        }));
      } catch (e) {
        if (ticket !== counter.current) return;
        setState((s) =>
          append ? { ...s, loadingMore: false, error: errorText(e) } : { ...EMPTY_LIST, error: errorText(e) },
        );
      }
    },
    [],
  );
  return { state, setState, load };
}

function EntryRow({
  entry,
  selected,
  onToggle,
  workspaceName,
}: {
  entry: SessionEntry;
  selected: boolean;
  onToggle(): void;
  workspaceName(id: string): string | undefined;
}) {
  const engine = engineOf(entry.engine);
  const title = entry.title?.trim() || '未命名会话';
  const workspace =
    entry.workspaceId === UNASSIGNED_WORKSPACE
      ? '未归属历史'
      : entry.workspaceLabel || workspaceName(entry.workspaceId) || entry.workspaceId;
  const line = [ENGINE_LABEL[engine], updatedText(entry.updatedAt), workspace, entry.sourceLabel]
    .filter(Boolean)
    .join(' · ');
  return (
    <li
      className="flex items-start gap-2 border-b px-3 py-2 last:border-b-0"
      data-session-row={entryKey(entry)}
    >
      <input type="checkbox" aria-label={title} checked={selected} onChange={onToggle} className="mt-1" />
      <span className="rounded bg-gray-100 px-1 text-xs">{ENGINE_LABEL[engine]}</span>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1 text-sm">
          <span className="font-medium">{title}</span>
          {entry.archivedAt ? <span className="rounded bg-gray-200 px-1 text-xs">已归档</span> : null}
          {entry.attributionStatus === 'inferred-related' && (
            <span className="rounded bg-amber-100 px-1 text-xs">推断相关</span>
          )}
          {entry.attributionConfidence === 'high' && (
            <span className="rounded bg-green-100 px-1 text-xs">高置信</span>
          )}
          {entry.attributionConfidence === 'medium' && (
            <span className="rounded bg-blue-100 px-1 text-xs">中置信</span>
          )}
        </div>
        <p className="truncate text-xs text-gray-700">{line}</p>
      </div>
    </li>
  );
}

/** "/settings/session-management": the CLIs' real histories, by project or global, in bulk. */
export function SessionManagement() {
  const workspaces = usePageStore((s) => s.workspaces);
  const tabs = usePageStore((s) => s.terminalTabs);
  const activeTabId = usePageStore((s) => s.activeTerminalTabId);
  const options = useMemo(() => [...workspaces].sort((a, b) => a.name.localeCompare(b.name)), [workspaces]);
  const initialWorkspace = () => {
    const tab = tabs.find((t) => t.id === activeTabId) ?? tabs[0];
    return (workspaces.find((w) => w.id === tab?.workspaceId) ?? workspaces[0])?.id ?? '';
  };
  const [expanded, setExpanded] = useState(true);
  const [workspaceId, setWorkspaceId] = useState(initialWorkspace);
  const [mode, setMode] = useState<'project' | 'global'>('project');
  const [keyword, setKeyword] = useState('');
  const [engine, setEngine] = useState('');
  const [status, setStatus] = useState<StatusFilter>('active');
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [notice, setNotice] = useState<{ text: string; error: boolean } | null>(null);
  const [mutating, setMutating] = useState(false);
  const [summary, setSummary] = useState<{ data: Summary | null; error: string | null; loading: boolean }>({
    data: null,
    error: null,
    loading: false,
  });
  const summaryCounter = useRef(0);
  const strict = useSessionList();
  const related = useSessionList();
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (workspaceId && options.some((w) => w.id === workspaceId)) return;
    if (!workspaceId && options.length === 0) return;
    setWorkspaceId(options[0]?.id ?? '');
  }, [options, workspaceId]);
  useEffect(() => () => void (noticeTimer.current && clearTimeout(noticeTimer.current)), []);

  const workspace = workspaces.find((w) => w.id === workspaceId) ?? null;
  const project = mode === 'project';
  const filters = useMemo(() => ({ keyword, engine, status }), [keyword, engine, status]);

  const strictFetcher = useCallback(() => {
    const query = sessionQuery(filters);
    if (project) {
      if (!workspaceId) return null;
      return (cursor: string | null) =>
        bridge.listWorkspaceSessions(workspaceId, { query, cursor, limit: SESSION_PAGE_SIZE });
    }
    return (cursor: string | null) =>
      bridge.listGlobalCodexSessions({
        query: { ...query, engine: 'codex' },
        cursor,
        limit: SESSION_PAGE_SIZE,
      });
  }, [filters, project, workspaceId]);
  const relatedFetcher = useCallback(() => {
    if (!project || !workspaceId || (filters.engine && filters.engine !== 'codex')) return null;
    const query = { ...sessionQuery(filters), engine: 'codex' };
    return (cursor: string | null) =>
      bridge.listProjectRelatedCodexSessions(workspaceId, { query, cursor, limit: SESSION_PAGE_SIZE });
  }, [filters, project, workspaceId]);

  const loadSummary = useCallback(async () => {
    const ticket = ++summaryCounter.current;
    if (!project || !workspaceId) {
      setSummary({ data: null, error: null, loading: false });
      return;
    }
    setSummary((s) => ({ ...s, loading: true, error: null }));
    try {
      const data = (await bridge.getWorkspaceSessionProjectionSummary(workspaceId, {
        query: sessionQuery(filters),
      })) as Summary;
      if (ticket === summaryCounter.current) setSummary({ data, error: null, loading: false });
    } catch (e) {
      if (ticket === summaryCounter.current) setSummary({ data: null, error: errorText(e), loading: false });
    }
  }, [filters, project, workspaceId]);

  const { load: loadStrict } = strict;
  const { load: loadRelated } = related;
  useEffect(() => {
    setSelection(new Set());
    setConfirmDelete(false);
    setNotice(null);
    void loadStrict(strictFetcher(), false, null);
    void loadRelated(relatedFetcher(), false, null);
    void loadSummary();
  }, [strictFetcher, relatedFetcher, loadSummary, loadStrict, loadRelated]);

  const listed = project ? [...strict.state.entries, ...related.state.entries] : strict.state.entries;
  const selectedEntries = listed.filter((e) => selection.has(entryKey(e)));
  const total = project
    ? (summary.data?.filteredTotal ?? strict.state.entries.length)
    : strict.state.entries.length;

  const toggle = (key: string) =>
    setSelection((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const refresh = async () => {
    await Promise.all([
      loadStrict(strictFetcher(), false, null),
      loadRelated(relatedFetcher(), false, null),
      loadSummary(),
    ]);
    setSelection(new Set());
  };

  const bulk = async (kind: BulkKind) => {
    if (selectedEntries.length === 0) return;
    if (kind === 'delete' && !confirmDelete) {
      setConfirmDelete(true);
      return;
    }
    setMutating(true);
    const call =
      kind === 'archive'
        ? bridge.archiveWorkspaceSessions
        : kind === 'unarchive'
          ? bridge.unarchiveWorkspaceSessions
          : bridge.deleteWorkspaceSessions;
    const relatedKeys = new Set(related.state.entries.map(entryKey));
    const touchedRelated = selectedEntries.some((e) => relatedKeys.has(entryKey(e)));
    try {
      const results = await runBulk(selectedEntries, (id, ids) => call(id, ids));
      strict.setState((s) => ({ ...s, entries: afterBulk(s.entries, kind, results, status) }));
      const shown = bulkNotice(kind, results);
      setNotice(shown);
      if (noticeTimer.current) clearTimeout(noticeTimer.current);
      if (!shown.error) noticeTimer.current = setTimeout(() => setNotice(null), 3000);
      const failed = results.filter((r) => !r.ok);
      setSelection(new Set(failed.map((r) => r.key)));
      const reloadStrict = !(kind === 'delete' && failed.length === 0);
      await Promise.all([
        reloadStrict ? loadStrict(strictFetcher(), false, null) : null,
        project && (reloadStrict || touchedRelated) ? loadRelated(relatedFetcher(), false, null) : null,
        project && workspaceId ? loadSummary() : null,
      ]);
    } finally {
      setConfirmDelete(false);
      setMutating(false);
    }
  };

  const nameOf = (id: string) => workspaces.find((w) => w.id === id)?.name;
  const renderList = (
    heading: string,
    description: string | null,
    list: ReturnType<typeof useSessionList>,
    fetcher: () => ((c: string | null) => Promise<unknown>) | null,
  ) => (
    <div className="rounded-xl border bg-white">
      <div className="border-b px-3 py-2">
        <h3 className="font-medium">{heading}</h3>
        {description && <p className="text-xs text-gray-600">{description}</p>}
      </div>
      <ul>
        {list.state.entries.map((e) => (
          <EntryRow
            key={entryKey(e)}
            entry={e}
            selected={selection.has(entryKey(e))}
            onToggle={() => toggle(entryKey(e))}
            workspaceName={nameOf}
          />
        ))}
      </ul>
      {list.state.cursor && (
        <button
          type="button"
          className="m-2 rounded border px-2 py-1 text-sm disabled:opacity-50"
          disabled={list.state.loadingMore}
          onClick={() => void list.load(fetcher(), true, list.state.cursor)}
        >
          {list.state.loadingMore ? '加载更多中...' : '加载更多'}
        </button>
      )}
    </div>
  );

  const partial = summary.data?.partialSources ?? [];
  const partialText = partial.length > 0 ? `当前结果包含降级来源：${partial.join(',')}` : null;
  const strictPartialText = strict.state.partialSource
    ? `当前结果包含降级来源：${strict.state.partialSource}`
    : null;
  const owners = summary.data?.ownerWorkspaceIds ?? [];
  const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
  const select = 'rounded border px-2 py-1 text-sm';

  return (
    <section className="space-y-3 p-6" data-route-frame="settings-session-management">
      <button
        type="button"
        className="flex items-center gap-1 text-lg font-semibold"
        aria-expanded={expanded}
        onClick={() => setExpanded(!expanded)}
      >
        {expanded ? <ChevronDown size={18} aria-hidden /> : <ChevronRight size={18} aria-hidden />}
        项目会话管理 ({countText(total)})
      </button>
      {expanded && (
        <>
          <div className="flex items-start gap-2">
            <p className="flex-1 text-sm text-gray-600">
              按项目统一管理真实会话历史，支持分页读取、筛选、批量归档、取消归档与删除。
            </p>
            <button
              type="button"
              className={`${button} flex items-center gap-1`}
              disabled={(project && !workspaceId) || strict.state.loading || mutating}
              onClick={() => void refresh()}
            >
              <RefreshCw size={14} aria-hidden className={strict.state.loading ? 'animate-spin' : ''} />
              刷新会话
            </button>
          </div>
          <div role="group" aria-label="视图" className="flex gap-1">
            {(
              [
                ['project', '项目视图'],
                ['global', '全局归档'],
              ] as const
            ).map(([id, label]) => (
              <button
                key={id}
                type="button"
                aria-pressed={mode === id}
                className={`${button} ${mode === id ? 'bg-gray-900 text-white' : ''}`}
                onClick={() => setMode(id)}
              >
                {label}
              </button>
            ))}
          </div>
          <div className="flex flex-wrap items-center gap-2">
            {project ? (
              <select
                aria-label="工作区"
                className={select}
                value={workspaceId}
                onChange={(e) => setWorkspaceId(e.target.value)}
              >
                {options.length === 0 && <option value="">暂无可用工作区</option>}
                {options.map((w) => (
                  <option key={w.id} value={w.id}>
                    {w.locationKind === 'ssh' ? `[SSH] ${w.name}` : w.name}
                  </option>
                ))}
              </select>
            ) : (
              <span className="text-sm text-gray-700">全局历史当前仅展示这个客户端可见的 Codex 会话。</span>
            )}
            <input
              className={`${select} min-w-[220px] flex-1`}
              placeholder="搜索会话标题、ID 或来源..."
              aria-label="搜索会话标题、ID 或来源..."
              value={keyword}
              onChange={(e) => setKeyword(e.target.value)}
            />
            {project ? (
              <select
                aria-label="引擎"
                className={select}
                value={engine}
                onChange={(e) => setEngine(e.target.value)}
              >
                {ENGINES.map((e) => (
                  <option key={e.id} value={e.id}>
                    {e.label}
                  </option>
                ))}
              </select>
            ) : (
              <span className="text-sm">Codex</span>
            )}
            <select
              aria-label="状态"
              className={select}
              value={status}
              onChange={(e) => setStatus(e.target.value as StatusFilter)}
            >
              {(Object.keys(STATUS_LABELS) as StatusFilter[]).map((s) => (
                <option key={s} value={s}>
                  {STATUS_LABELS[s]}
                </option>
              ))}
            </select>
          </div>
          <div className="flex flex-wrap items-center gap-2 text-sm">
            <span>已选 {selection.size} 条</span>
            {project && <span>筛选后共 {countText(total)} 条</span>}
            {project && <span>当前页 {strict.state.entries.length} 条</span>}
            <span className="flex-1" />
            <button
              type="button"
              className={button}
              disabled={listed.length === 0 || selectedEntries.length === listed.length}
              onClick={() => setSelection(new Set(listed.map(entryKey)))}
            >
              全选
            </button>
            <button
              type="button"
              className={button}
              disabled={selection.size === 0}
              onClick={() => setSelection(new Set())}
            >
              取消全选
            </button>
            <button
              type="button"
              className={button}
              disabled={selection.size === 0 || mutating}
              onClick={() => void bulk('archive')}
            >
              归档已选
            </button>
            <button
              type="button"
              className={button}
              disabled={selection.size === 0 || mutating}
              onClick={() => void bulk('unarchive')}
            >
              取消归档
            </button>
            <button
              type="button"
              className={`${button} text-red-800`}
              disabled={selection.size === 0 || mutating}
              onClick={() => void bulk('delete')}
            >
              {confirmDelete ? `确认删除 ${selection.size} 条` : '删除已选'}
            </button>
          </div>
          {notice && (
            <p role="status" className={`text-sm ${notice.error ? 'text-red-700' : 'text-green-800'}`}>
              {notice.text}
            </p>
          )}
          <div className="space-y-1 text-xs text-gray-700">
            {project && status !== 'active' && (
              <p>
                当前筛选为“{STATUS_LABELS[status]}”；侧边栏默认只显示活跃且未归档的会话，所以数量可能更少。
              </p>
            )}
            {project && countText(total) > strict.state.entries.length && (
              <p>
                当前页只加载了 {strict.state.entries.length} 条，但这个筛选条件下的项目总量是{' '}
                {countText(total)} 条。
              </p>
            )}
            {project && owners.length > 1 && (
              <p>
                默认 active projection 当前覆盖 {owners.length} 个 workspace，共{' '}
                {countText(summary.data?.activeTotal)} 条活跃会话。
              </p>
            )}
            {workspace?.locationKind === 'ssh' && project && (
              <p>远程 SSH 工作区当前只支持展示本机可见历史，结果可能为空。</p>
            )}
            {summary.loading && <p>正在同步共享项目投影...</p>}
            {summary.error && <p className="text-red-700">{summary.error}</p>}
            {partialText && <p>{partialText}</p>}
            {partialText && strictPartialText && strictPartialText !== partialText && (
              <p>{strictPartialText}</p>
            )}
            {strict.state.error && <p className="text-red-700">{strict.state.error}</p>}
          </div>
          {project && !workspaceId ? (
            <p className="text-sm">请先选择一个项目。</p>
          ) : strict.state.loading ? (
            <p className="text-sm">正在加载会话...</p>
          ) : !project ? (
            strict.state.entries.length === 0 ? (
              <p className="text-sm">当前没有可见的全局 Codex 历史。</p>
            ) : (
              renderList(
                '全局 Codex 历史',
                '这里展示当前客户端本机可见的 Codex 历史全集。',
                strict,
                strictFetcher,
              )
            )
          ) : (
            <>
              {strict.state.entries.length === 0 ? (
                <div className="rounded-xl border bg-white p-4 text-sm">
                  <p className="font-medium">该项目暂无会话。</p>
                  <p className="text-gray-700">
                    这里显示的是当前项目 strict 命中的真实会话；为空不代表这台机器没有其他可见历史。
                  </p>
                  <button type="button" className={`${button} mt-2`} onClick={() => setMode('global')}>
                    查看全局归档
                  </button>
                </div>
              ) : (
                renderList('Strict 项目会话', null, strict, strictFetcher)
              )}
              {(related.state.loading ||
                related.state.error ||
                related.state.partialSource ||
                related.state.entries.length > 0) && (
                <>
                  {related.state.partialSource && (
                    <p className="text-xs">当前结果包含降级来源：{related.state.partialSource}</p>
                  )}
                  {related.state.error && <p className="text-xs text-red-700">{related.state.error}</p>}
                  {related.state.loading ? (
                    <p className="text-sm">正在加载会话...</p>
                  ) : (
                    related.state.entries.length > 0 &&
                    renderList(
                      'Related 历史',
                      '这些结果和当前项目有关，但不是 strict path 命中。',
                      related,
                      relatedFetcher,
                    )
                  )}
                </>
              )}
            </>
          )}
        </>
      )}
    </section>
  );
}
