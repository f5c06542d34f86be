import type { WorkspaceRecord } from '../../lib/store/records';
import { ENGINES, STATUS_LABELS, type StatusFilter } from './sessionCatalog';

export type SessionView = 'project' | 'global';
const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
const select = 'rounded border px-2 py-1 text-sm';

/** Project or global view, and the workspace, keyword, engine and status the lists are filtered by. */
export function SessionFilters({
  mode,
  onMode,
  options,
  workspaceId,
  onWorkspace,
  keyword,
  onKeyword,
  engine,
  onEngine,
  status,
  onStatus,
}: {
  mode: SessionView;
  onMode(mode: SessionView): void;
  options: WorkspaceRecord[];
  workspaceId: string;
  onWorkspace(id: string): void;
  keyword: string;
  onKeyword(keyword: string): void;
  engine: string;
  onEngine(engine: string): void;
  status: StatusFilter;
  onStatus(status: StatusFilter): void;
}) {
  const project = mode === 'project';
  return (
    <>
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
            onClick={() => onMode(id)}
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
            onChange={(e) => onWorkspace(e.target.value)}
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
          onChange={(e) => onKeyword(e.target.value)}
        />
        {project ? (
          <select
            aria-label="引擎"
            className={select}
            value={engine}
            onChange={(e) => onEngine(e.target.value)}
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
          onChange={(e) => onStatus(e.target.value as StatusFilter)}
        >
          {(Object.keys(STATUS_LABELS) as StatusFilter[]).map((s) => (
            <option key={s} value={s}>
              {STATUS_LABELS[s]}
            </option>
          ))}
        </select>
      </div>
    </>
  );
}
