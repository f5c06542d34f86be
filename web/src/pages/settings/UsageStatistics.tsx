import { useMemo, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import type { WorkspaceRecord } from '../../lib/store/records';
import { useUsageStatistics, type UsageRange, type UsageScope } from '../../lib/services/usageStatistics';
import { inRange, n0, relativeTime, sessionPage, sortSessions } from './usageStatistics';
import { UsageModels } from './UsageModels';
import { UsageOverview } from './UsageOverview';
import { UsageSessions } from './UsageSessions';
import { UsageTimeline } from './UsageTimeline';

type Tab = 'overview' | 'models' | 'sessions' | 'timeline';
const TABS: [Tab, string][] = [
  ['overview', '概览'],
  ['models', '模型'],
  ['sessions', '会话'],
  ['timeline', '趋势'],
];

/** The "使用统计" section: token counts, cost and trends from the CLIs' own logs. */
export function UsageStatistics({
  activeWorkspace,
  workspaces,
}: {
  activeWorkspace: WorkspaceRecord | null;
  workspaces: WorkspaceRecord[];
}) {
  const [scope, setScope] = useState<UsageScope>('current');
  const [tab, setTab] = useState<Tab>('overview');
  const [range, setRange] = useState<UsageRange>('7d');
  const [page, setPage] = useState(1);
  const [sort, setSort] = useState<'cost' | 'time'>('cost');
  const [refreshes, setRefreshes] = useState(0);
  const [selectedId, setSelectedId] = useState(activeWorkspace?.id ?? workspaces[0]?.id ?? '');

  const workspace = workspaces.find((w) => w.id === selectedId) ?? activeWorkspace ?? workspaces[0] ?? null;
  const root = workspace?.rootPath ?? '';
  const ssh = workspace?.locationKind === 'ssh';
  // Scope "current" without a local workspace has its reason and asks nothing.
  const blocked =
    scope !== 'current'
      ? null
      : !root
        ? '请选择一个工作区后再查看当前项目的使用统计。'
        : ssh
          ? '远程 SSH 工作区暂不支持本地使用统计。'
          : null;
  // Scope, range and refresh changed while a request runs are answered by one request after it.
  const { record, loading, error } = useUsageStatistics(
    blocked ? null : { scope, range, workspacePath: scope === 'current' ? root : null, refresh: refreshes },
  );
  const shownError = blocked ?? error;
  const chooseScope = (next: UsageScope) => {
    setScope(next);
    setPage(1);
  };
  const chooseRange = (next: UsageRange) => {
    setRange(next);
    setPage(1);
  };

  const trends = record?.weeklyComparison.trends ?? { sessions: 0, cost: 0, tokens: 0 };
  // Tens of thousands of sessions: filtered and sorted once per answer, range and sort, not per render.
  const { sessions, daily, codeDays, engines } = useMemo(
    () => ({
      sessions: inRange(record?.sessions, range),
      daily: inRange(record?.dailyUsage, range),
      codeDays: inRange(record?.dailyCodeChanges, range).map((d) => ({
        ...d,
        modifiedLines: Math.max(0, n0(d.modifiedLines)),
      })),
      engines: (record?.engineUsage ?? []).map((e) => ({ ...e, count: Math.max(0, n0(e.count)) })),
    }),
    [record, range],
  );
  const sorted = useMemo(() => sortSessions(sessions, sort), [sessions, sort]);
  const engineTotal = record?.totalEngineUsageCount ?? engines.reduce((s, e) => s + e.count, 0);
  const linesTotal = record?.aiCodeModifiedLines ?? codeDays.reduce((s, d) => s + d.modifiedLines, 0);
  const maxEngine = engines.reduce((m, e) => Math.max(m, e.count), 1);
  const maxLines = codeDays.reduce((m, d) => Math.max(m, d.modifiedLines), 1);
  const maxCost = daily.reduce((m, d) => Math.max(m, n0(d.cost)), 0);
  const totalTokens = n0(record?.totalUsage.totalTokens);
  const shown = sessionPage(sorted, page);
  const models = record?.byModel ?? [];
  const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
  const pressed = (on: boolean) => `${button} ${on ? 'bg-gray-900 text-white' : ''}`;

  return (
    <section className="space-y-4 p-6" data-settings-section="usage">
      <header>
        <h1 className="text-xl font-semibold">使用统计</h1>
        <p className="text-sm text-gray-600">查看 CLI 会话的 Token 消耗、预估成本和使用趋势。</p>
      </header>
      {workspaces.length === 0 ? (
        <p className="text-sm">当前还没有可用工作区。</p>
      ) : (
        <select
          aria-label="工作区"
          className="rounded border px-2 py-1 text-sm"
          value={workspace?.id ?? ''}
          onChange={(e) => setSelectedId(e.target.value)}
        >
          {workspaces.map((w) => (
            <option key={w.id} value={w.id}>
              {w.name}
            </option>
          ))}
        </select>
      )}
      <p className="text-sm text-amber-900">
        <span aria-hidden>!</span> 当前统计主要用于趋势参考，不建议作为正式计费凭据。
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          aria-pressed={scope === 'current'}
          className={pressed(scope === 'current')}
          onClick={() => chooseScope('current')}
        >
          当前项目
        </button>
        <button
          type="button"
          aria-pressed={scope === 'all'}
          className={pressed(scope === 'all')}
          onClick={() => chooseScope('all')}
        >
          全部项目
        </button>
        <span className="w-4" />
        {(
          [
            ['7d', '近 7 天'],
            ['30d', '近 30 天'],
            ['all', '全部'],
          ] as const
        ).map(([id, label]) => (
          <button
            key={id}
            type="button"
            aria-pressed={range === id}
            className={pressed(range === id)}
            onClick={() => chooseRange(id)}
          >
            {label}
          </button>
        ))}
        <button
          type="button"
          title="刷新使用统计"
          aria-label="刷新使用统计"
          className={button}
          disabled={loading}
          onClick={() => setRefreshes((n) => n + 1)}
        >
          <RefreshCw size={14} aria-hidden className={loading ? 'animate-spin' : ''} />
        </button>
      </div>
      {record?.lastUpdated ? (
        <p className="text-xs text-gray-700">最近更新：{relativeTime(record.lastUpdated)}</p>
      ) : null}
      {shownError && <p className="text-sm text-red-700">{shownError}</p>}
      {!record && loading && <p className="text-sm">加载中...</p>}
      {!record && !shownError && !loading && <p className="text-sm">暂无使用数据。</p>}
      {record && (
        <>
          <div role="tablist" aria-label="使用统计视图" className="flex gap-1 border-b">
            {TABS.map(([id, label]) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                className={`px-3 py-1 text-sm ${tab === id ? 'border-b-2 border-blue-700 font-medium' : ''}`}
                onClick={() => setTab(id)}
              >
                {label}
              </button>
            ))}
          </div>
          {tab === 'overview' && (
            <UsageOverview
              title={scope === 'all' ? '全部项目' : record.projectName}
              record={record}
              trends={trends}
              totalTokens={totalTokens}
              engineTotal={engineTotal}
              linesTotal={linesTotal}
              engines={engines}
              maxEngine={maxEngine}
              codeDays={codeDays}
              maxLines={maxLines}
              models={models}
            />
          )}
          {tab === 'models' && <UsageModels models={models} />}
          {tab === 'sessions' && (
            <UsageSessions
              count={sessions.length}
              shown={shown}
              sort={sort}
              onSort={setSort}
              onPage={setPage}
            />
          )}
          {tab === 'timeline' && <UsageTimeline daily={daily} maxCost={maxCost} />}
        </>
      )}
    </section>
  );
}
