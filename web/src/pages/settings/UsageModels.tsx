import type { ModelUsage } from '../../lib/bridge/contract.gen';
import { formatCost, formatTokens, n0 } from './usageStatistics';

/** Cost, sessions and tokens of each model. */
export function UsageModels({ models }: { models: ModelUsage[] }) {
  return (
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
  );
}
