import { useMemo, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { bridge } from '../../lib/bridge';
import type { WorkspaceRecord } from '../../lib/store/records';
import { useCoalescedRequest } from './coalescedRequest';
import { Pager } from './settingsControls';
import {
  barPercent,
  dayLabel,
  formatCost,
  formatTokens,
  inRange,
  monthDay,
  relativeTime,
  sessionPage,
  sortSessions,
  trendChip,
  type UsageRange,
  type UsageSession,
} from './usageStatistics';

interface Totals {
  inputTokens?: number;
  outputTokens?: number;
  cacheWriteTokens?: number;
  cacheReadTokens?: number;
  totalTokens?: number;
}
interface DailyUsage {
  date: string;
  cost?: number;
  sessions?: number;
}
interface ModelUsage {
  model: string;
  totalCost?: number;
  totalTokens?: number;
  sessionCount?: number;
  inputTokens?: number;
  outputTokens?: number;
}
interface UsageRecord {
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

type Tab = 'overview' | 'models' | 'sessions' | 'timeline';
const TABS: [Tab, string][] = [
  ['overview', '概览'],
  ['models', '模型'],
  ['sessions', '会话'],
  ['timeline', '趋势'],
];
const NO_DATA = '当前时间范围内暂无数据。';
const n0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function Bar({ percent }: { percent: number }) {
  return (
    <div className="h-2 flex-1 overflow-hidden rounded bg-gray-100">
      <div className="h-full bg-blue-600" style={{ width: `${percent}%` }} />
    </div>
  );
}

function Chip({ value }: { value: unknown }) {
  const chip = trendChip(value);
  const tone =
    chip.direction === 'up' ? 'text-red-800' : chip.direction === 'down' ? 'text-green-800' : 'text-gray-700';
  return <span className={`text-xs ${tone}`}>{chip.text}</span>;
}

function loadUsage(key: string): Promise<unknown> {
  const [scope, dateRange, path] = JSON.parse(key) as ['current' | 'all', UsageRange, string | null];
  return bridge.localUsageStatistics({ scope, provider: 'all', dateRange, workspacePath: path });
}

/** The "使用统计" section: token counts, cost and trends from the CLIs' own logs. */
export function UsageStatistics({
  activeWorkspace,
  workspaces,
}: {
  activeWorkspace: WorkspaceRecord | null;
  workspaces: WorkspaceRecord[];
}) {
  const [scope, setScope] = useState<'current' | 'all'>('current');
  const [tab, setTab] = useState<Tab>('overview');
  const [range, setRange] = useState<UsageRange>('7d');
  const [page, setPage] = useState(1);
  const [sort, setSort] = useState<'cost' | 'time'>('cost');
  const [refreshes, setRefreshes] = useState(0);
  const [selectedId, setSelectedId] = useState(activeWorkspace?.id ?? workspaces[0]?.id ?? '');
  const [tip, setTip] = useState<{ x: number; day: DailyUsage } | null>(null);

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
  const requestKey = JSON.stringify([scope, range, scope === 'current' ? root : null, refreshes]);
  // Scope, range and refresh changed while a request runs are answered by one request after it.
  const answer = useCoalescedRequest(blocked ? null : requestKey, loadUsage);

  const loading = !blocked && answer?.key !== requestKey;
  // A running request keeps the previous record on screen until its answer comes.
  const record = blocked ? null : ((answer?.value as UsageRecord | null | undefined) ?? null);
  const error = blocked ?? (loading ? null : (answer?.error ?? null));
  const chooseScope = (next: 'current' | 'all') => {
    setScope(next);
    setPage(1);
  };
  const chooseRange = (next: UsageRange) => {
    setRange(next);
    setPage(1);
  };

  const totals = record?.totalUsage ?? {};
  const trends = record?.weeklyComparison?.trends ?? {};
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
  const totalTokens = n0(totals.totalTokens);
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
      {error && <p className="text-sm text-red-700">{error}</p>}
      {!record && loading && <p className="text-sm">加载中...</p>}
      {!record && !error && !loading && <p className="text-sm">暂无使用数据。</p>}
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
            <div className="space-y-4" role="tabpanel">
              <h2 className="text-lg font-medium">{scope === 'all' ? '全部项目' : record.projectName}</h2>
              <div className="grid grid-cols-2 gap-3 lg:grid-cols-3">
                {(
                  [
                    ['总成本', formatCost(record.estimatedCost), trends.cost],
                    ['总会话数', String(n0(record.totalSessions)), trends.sessions],
                    ['总 Token', formatTokens(totalTokens), trends.tokens],
                    ['引擎使用次数', formatTokens(engineTotal), undefined],
                    ['AI 修改代码行数', formatTokens(linesTotal), undefined],
                    [
                      '平均每会话成本',
                      n0(record.totalSessions) > 0
                        ? formatCost(n0(record.estimatedCost) / n0(record.totalSessions))
                        : '$0.0000',
                      undefined,
                    ],
                  ] as [string, string, number | undefined][]
                ).map(([label, value, trend]) => (
                  <div key={label} className="rounded-xl border bg-white p-3">
                    <p className="text-xs text-gray-600">{label}</p>
                    <p className="text-xl font-semibold">{value}</p>
                    {label === '总成本' || label === '总会话数' || label === '总 Token' ? (
                      <Chip value={trend} />
                    ) : null}
                  </div>
                ))}
              </div>
              <div className="rounded-xl border bg-white p-3">
                <h3 className="mb-2 font-medium">Token 分解</h3>
                {(
                  [
                    ['输入', totals.inputTokens],
                    ['输出', totals.outputTokens],
                    ['缓存写入', totals.cacheWriteTokens],
                    ['缓存读取', totals.cacheReadTokens],
                  ] as const
                ).map(([label, count]) => (
                  <div key={label} className="flex items-center gap-2 text-sm">
                    <span className="w-16">{label}</span>
                    <span className="w-16 text-right">{formatTokens(count)}</span>
                    <Bar percent={totalTokens > 0 ? Math.min(100, (n0(count) / totalTokens) * 100) : 0} />
                  </div>
                ))}
              </div>
              <div className="rounded-xl border bg-white p-3">
                <h3 className="mb-2 font-medium">引擎分布</h3>
                {engines.length === 0 ? (
                  <p className="text-sm">{NO_DATA}</p>
                ) : (
                  engines.map((e) => (
                    <div key={e.engine} className="flex items-center gap-2 text-sm">
                      <span className="w-20">{e.engine}</span>
                      <span className="w-12 text-right">{e.count}</span>
                      <Bar percent={barPercent(e.count, maxEngine)} />
                    </div>
                  ))
                )}
              </div>
              <div className="rounded-xl border bg-white p-3">
                <h3 className="mb-2 font-medium">每日代码改动</h3>
                {codeDays.length === 0 ? (
                  <p className="text-sm">{NO_DATA}</p>
                ) : (
                  codeDays.map((d) => (
                    <div key={d.date} className="flex items-center gap-2 text-sm">
                      <span className="w-16">{monthDay(d.date)}</span>
                      <span className="w-20 text-right">{formatTokens(d.modifiedLines)} 行</span>
                      <Bar percent={barPercent(d.modifiedLines, maxLines)} />
                    </div>
                  ))
                )}
              </div>
              {models.length > 0 && (
                <div className="rounded-xl border bg-white p-3">
                  <h3 className="mb-2 font-medium">Top Models</h3>
                  {models.slice(0, 3).map((m, i) => (
                    <div key={m.model} className="flex gap-2 text-sm">
                      <span>#{i + 1}</span>
                      <span className="flex-1">{m.model}</span>
                      <span>{formatCost(m.totalCost)}</span>
                      <span>{formatTokens(m.totalTokens)} tokens</span>
                    </div>
                  ))}
                </div>
              )}
            </div>
          )}
          {tab === 'models' && (
            <div className="space-y-2" role="tabpanel">
              <h2 className="font-medium">按模型统计</h2>
              {models.length === 0 ? (
                <p className="text-sm">当前没有模型统计数据。</p>
              ) : (
                models.map((m) => (
                  <div key={m.model} className="rounded-xl border bg-white p-3 text-sm">
                    <div className="flex font-medium">
                      <span className="flex-1">{m.model}</span>
                      <span>{formatCost(m.totalCost)}</span>
                    </div>
                    <p>会话数: {n0(m.sessionCount)}</p>
                    <p>总 Token: {formatTokens(m.totalTokens)}</p>
                    <p>输入: {formatTokens(m.inputTokens)}</p>
                    <p>输出: {formatTokens(m.outputTokens)}</p>
                  </div>
                ))
              )}
            </div>
          )}
          {tab === 'sessions' && (
            <div className="space-y-2" role="tabpanel">
              <div className="flex items-center gap-2">
                <h2 className="flex-1 font-medium">会话列表 ({sessions.length})</h2>
                <button
                  type="button"
                  aria-pressed={sort === 'cost'}
                  className={pressed(sort === 'cost')}
                  onClick={() => setSort('cost')}
                >
                  按成本
                </button>
                <button
                  type="button"
                  aria-pressed={sort === 'time'}
                  className={pressed(sort === 'time')}
                  onClick={() => setSort('time')}
                >
                  按时间
                </button>
              </div>
              {shown.rows.length === 0 ? (
                <p className="text-sm">当前没有会话数据。</p>
              ) : (
                <ol className="space-y-1">
                  {shown.rows.map(({ rank, session }) => (
                    <li
                      key={`${rank}-${session.sessionId}`}
                      className="flex items-center gap-2 rounded border bg-white px-2 py-1 text-sm"
                      data-usage-session={session.sessionId}
                    >
                      <span className="w-8 text-gray-600">{rank}</span>
                      <span className="min-w-0 flex-1">
                        <span className="block truncate">{session.summary || session.sessionId}</span>
                        {session.summary && (
                          <span className="block truncate text-xs text-gray-600">{session.sessionId}</span>
                        )}
                      </span>
                      <span className="text-xs">{dayLabel(n0(session.timestamp))}</span>
                      <span className="text-xs">{session.model}</span>
                      <span className="text-xs">{formatTokens(session.usage?.totalTokens)} tokens</span>
                      <span>{formatCost(session.cost)}</span>
                    </li>
                  ))}
                </ol>
              )}
              {shown.pages > 1 && (
                <div className="flex items-center gap-2 text-sm">
                  <Pager page={shown.page} pages={shown.pages} onPage={setPage} />
                </div>
              )}
            </div>
          )}
          {tab === 'timeline' && (
            <div className="space-y-2" role="tabpanel">
              <h2 className="font-medium">每日趋势</h2>
              {daily.length === 0 ? (
                <p className="text-sm">{NO_DATA}</p>
              ) : (
                <div className="relative flex h-56 gap-2 rounded-xl border bg-white p-3">
                  <div className="flex flex-col justify-between text-right text-xs text-gray-600">
                    {[1, 0.75, 0.5, 0.25, 0].map((f) => (
                      <span key={f}>{formatCost(maxCost * f)}</span>
                    ))}
                  </div>
                  <div className="relative flex flex-1 items-end gap-1">
                    {[0, 25, 50, 75, 100].map((p) => (
                      <div
                        key={p}
                        className="absolute inset-x-0 border-t border-gray-100"
                        style={{ bottom: `${p}%` }}
                      />
                    ))}
                    {daily.map((d, i) => (
                      <div
                        key={d.date}
                        className="relative flex h-full flex-1 flex-col items-center justify-end"
                      >
                        <div
                          className="w-full rounded-t bg-blue-600"
                          style={{ height: `${barPercent(d.cost, maxCost)}%` }}
                          onMouseEnter={() => setTip({ x: i, day: d })}
                          onMouseLeave={() => setTip(null)}
                        />
                        <span className="text-[10px]">{monthDay(d.date)}</span>
                        {tip?.x === i && (
                          <div
                            role="tooltip"
                            className="absolute bottom-full mb-1 rounded bg-gray-900 px-2 py-1 text-xs whitespace-nowrap text-white"
                          >
                            {monthDay(d.date)} · {formatCost(d.cost)} · {n0(d.sessions)} 个会话
                          </div>
                        )}
                      </div>
                    ))}
                  </div>
                </div>
              )}
            </div>
          )}
        </>
      )}
    </section>
  );
}
