import type { ModelUsage, ViewedUsageStatistics } from '../../lib/bridge/contract.gen';
import { NO_DATA, barPercent, formatCost, formatTokens, monthDay, n0 } from './usageStatistics';
import { Bar, Chip } from './UsageBars';

/** The totals, the token split, the engines, the code changed per day and the top models. */
export function UsageOverview({
  title,
  record,
  trends,
  totalTokens,
  engineTotal,
  linesTotal,
  engines,
  maxEngine,
  codeDays,
  maxLines,
  models,
}: {
  title: string | undefined;
  record: ViewedUsageStatistics;
  trends: { sessions?: number; cost?: number; tokens?: number };
  totalTokens: number;
  engineTotal: number;
  linesTotal: number;
  engines: { engine: string; count: number }[];
  maxEngine: number;
  codeDays: { date: string; modifiedLines: number }[];
  maxLines: number;
  models: ModelUsage[];
}) {
  const totals = record.totalUsage;
  return (
    <div className="space-y-4" role="tabpanel">
      <h2 className="text-lg font-medium">{title}</h2>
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
  );
}
