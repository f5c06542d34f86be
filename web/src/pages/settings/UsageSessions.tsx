import type { ViewedUsageSession } from '../../lib/bridge/contract.gen';
import { Pager } from './settingsControls';
import { dayLabel, formatCost, formatTokens, n0, type sessionPage } from './usageStatistics';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
const pressed = (on: boolean) => `${button} ${on ? 'bg-gray-900 text-white' : ''}`;

/** One page of the sessions, by cost or by time. */
export function UsageSessions({
  count,
  shown,
  sort,
  onSort,
  onPage,
}: {
  count: number;
  shown: ReturnType<typeof sessionPage<ViewedUsageSession>>;
  sort: 'cost' | 'time';
  onSort(sort: 'cost' | 'time'): void;
  onPage(page: number): void;
}) {
  return (
    <div className="space-y-2" role="tabpanel">
      <div className="flex items-center gap-2">
        <h2 className="flex-1 font-medium">会话列表 ({count})</h2>
        <button
          type="button"
          aria-pressed={sort === 'cost'}
          className={pressed(sort === 'cost')}
          onClick={() => onSort('cost')}
        >
          按成本
        </button>
        <button
          type="button"
          aria-pressed={sort === 'time'}
          className={pressed(sort === 'time')}
          onClick={() => onSort('time')}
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
          <Pager page={shown.page} pages={shown.pages} onPage={onPage} />
        </div>
      )}
    </div>
  );
}
