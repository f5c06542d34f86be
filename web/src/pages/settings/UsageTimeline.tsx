import { useState } from 'react';
import type { ViewedDailyUsage as DailyUsage } from '../../lib/bridge/contract.gen';
import { NO_DATA, barPercent, formatCost, monthDay, n0 } from './usageStatistics';

/** The cost of each day as bars, with the day's cost and sessions on hover. */
export function UsageTimeline({ daily, maxCost }: { daily: DailyUsage[]; maxCost: number }) {
  const [tip, setTip] = useState<{ x: number; day: DailyUsage } | null>(null);
  return (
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
              <div key={d.date} className="relative flex h-full flex-1 flex-col items-center justify-end">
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
  );
}
