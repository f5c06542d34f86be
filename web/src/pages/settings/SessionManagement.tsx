import { useEffect, useMemo, useRef, useState } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { PageFetcher } from '../../lib/requests/pagedList';
import { sessionBulkCall, useSessionCatalog } from '../../lib/services/workspaceSessions';
import { useNavigate } from 'react-router-dom';
import { pageStore, usePageStore } from '../../lib/store/store';
import { SessionBulkBar } from './SessionBulkBar';
import { SessionFilters, type SessionView } from './SessionFilters';
import { SessionListCard } from './SessionListCard';
import { EmptyProject, SessionNotes, SessionsLead } from './SessionListTexts';
import {
  STATUS_LABELS,
  afterBulk,
  bulkNotice,
  countText,
  entryKey,
  notOpenedText,
  runBulk,
  sessionQuery,
  tabOfSession,
  type BulkKind,
  type SessionEntry,
  type StatusFilter,
} from './sessionCatalog';

type Fetcher = PageFetcher<SessionEntry>;

/** "/settings/session-management": the CLIs' real histories, by project or global, in bulk. */
export function SessionManagement() {
  const workspaces = usePageStore((s) => s.workspaces);
  const tabs = usePageStore((s) => s.terminalTabs);
  const setActiveTab = usePageStore((s) => s.setActiveTerminalTab);
  const navigate = useNavigate();
  const activeTabId = usePageStore((s) => s.activeTerminalTabId);
  const options = useMemo(() => [...workspaces].sort((a, b) => a.name.localeCompare(b.name)), [workspaces]);
  const initialWorkspace = () => {
    const tab = tabs.find((t) => t.id === activeTabId) ?? tabs[0];
    return (workspaces.find((w) => w.id === tab?.workspaceId) ?? workspaces[0])?.id ?? '';
  };
  const [expanded, setExpanded] = useState(true);
  const [workspaceId, setWorkspaceId] = useState(initialWorkspace);
  const [mode, setMode] = useState<SessionView>('project');
  const [keyword, setKeyword] = useState('');
  const [engine, setEngine] = useState('');
  const [status, setStatus] = useState<StatusFilter>('active');
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [notice, setNotice] = useState<{ text: string; error: boolean } | null>(null);
  const [mutating, setMutating] = useState(false);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // A workspace that went away gives its place to the first one left.
  const workspaceGone = workspaceId ? !options.some((w) => w.id === workspaceId) : options.length > 0;
  if (workspaceGone) setWorkspaceId(options[0]?.id ?? '');
  useEffect(() => () => void (noticeTimer.current && clearTimeout(noticeTimer.current)), []);

  const workspace = workspaces.find((w) => w.id === workspaceId) ?? null;
  const project = mode === 'project';
  const query = useMemo(() => sessionQuery({ keyword, engine, status }), [keyword, engine, status]);
  const {
    strict,
    related,
    summary,
    strictFetcher,
    relatedFetcher,
    reloadStrict,
    reloadRelated,
    reloadSummary,
  } = useSessionCatalog({ project, workspaceId, query });

  // New filters start with nothing selected and no notice.
  const [listedFor, setListedFor] = useState(() => strictFetcher);
  if (listedFor !== strictFetcher) {
    setListedFor(() => strictFetcher);
    setSelection(new Set());
    setConfirmDelete(false);
    setNotice(null);
  }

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
    await Promise.all([reloadStrict(), reloadRelated(), reloadSummary()]);
    setSelection(new Set());
  };

  const bulk = async (kind: BulkKind) => {
    if (selectedEntries.length === 0) return;
    if (kind === 'delete' && !confirmDelete) {
      setConfirmDelete(true);
      return;
    }
    setMutating(true);
    const call = sessionBulkCall(kind);
    const relatedKeys = new Set(related.state.entries.map(entryKey));
    const touchedRelated = selectedEntries.some((e) => relatedKeys.has(entryKey(e)));
    try {
      const results = await runBulk(selectedEntries, (id, ids) => call(id, ids));
      strict.setState((s) => ({ ...s, entries: afterBulk(s.entries, kind, results, status) }));
      if (kind === 'delete')
        pageStore.store.getState().offerSessionFilesUndo(
          results.flatMap((r) => r.trashed ?? []),
          '已删除所选会话',
          () => void Promise.all([reloadStrict(), project ? reloadRelated() : null]),
        );
      const shown = bulkNotice(kind, results);
      setNotice(shown);
      if (noticeTimer.current) clearTimeout(noticeTimer.current);
      if (!shown.error) noticeTimer.current = setTimeout(() => setNotice(null), 3000);
      const failed = results.filter((r) => !r.ok);
      setSelection(new Set(failed.map((r) => r.key)));
      const mustReloadStrict = !(kind === 'delete' && failed.length === 0);
      await Promise.all([
        mustReloadStrict ? reloadStrict() : null,
        project && (mustReloadStrict || touchedRelated) ? reloadRelated() : null,
        project && workspaceId ? reloadSummary() : null,
      ]);
    } finally {
      setConfirmDelete(false);
      setMutating(false);
    }
  };

  const nameOf = (id: string) => workspaces.find((w) => w.id === id)?.name;
  const open = (entry: SessionEntry) => {
    const tabId = tabOfSession(tabs, entry);
    if (tabId) {
      void setActiveTab(tabId);
      navigate('/terminal');
      return;
    }
    if (noticeTimer.current) clearTimeout(noticeTimer.current);
    setNotice({ text: notOpenedText(entry), error: true });
  };
  const renderList = (
    heading: string,
    description: string | null,
    list: typeof strict,
    fetcher: () => Fetcher | null,
  ) => (
    <SessionListCard
      heading={heading}
      description={description}
      list={list}
      fetcher={fetcher}
      selection={selection}
      onToggle={toggle}
      onOpen={open}
      workspaceName={nameOf}
    />
  );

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
          <SessionsLead
            refreshing={strict.state.loading}
            disabled={(project && !workspaceId) || strict.state.loading || mutating}
            onRefresh={() => void refresh()}
          />
          <SessionFilters
            mode={mode}
            onMode={setMode}
            options={options}
            workspaceId={workspaceId}
            onWorkspace={setWorkspaceId}
            keyword={keyword}
            onKeyword={setKeyword}
            engine={engine}
            onEngine={setEngine}
            status={status}
            onStatus={setStatus}
          />
          <SessionBulkBar
            project={project}
            selected={selection.size}
            total={countText(total)}
            pageCount={strict.state.entries.length}
            canSelectAll={listed.length > 0 && selectedEntries.length !== listed.length}
            mutating={mutating}
            confirmDelete={confirmDelete}
            onSelectAll={() => setSelection(new Set(listed.map(entryKey)))}
            onSelectNone={() => setSelection(new Set())}
            onBulk={(kind) => void bulk(kind)}
          />
          {notice && (
            <p role="status" className={`text-sm ${notice.error ? 'text-red-700' : 'text-green-800'}`}>
              {notice.text}
            </p>
          )}
          <SessionNotes
            project={project}
            filter={status === 'active' ? null : STATUS_LABELS[status]}
            total={countText(total)}
            loaded={strict.state.entries.length}
            owners={(summary.data?.ownerWorkspaceIds ?? []).length}
            activeTotal={countText(summary.data?.activeTotal)}
            remote={workspace?.locationKind === 'ssh'}
            summaryLoading={summary.loading}
            summaryError={summary.error}
            partialSources={summary.data?.partialSources ?? []}
            strictPartial={strict.state.partialSource}
            strictError={strict.state.error}
          />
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
                <EmptyProject onGlobal={() => setMode('global')} />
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
