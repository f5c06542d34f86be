import { cardTone, executionModeLabel, formatDateTime } from './automationDisplay';
import { counters, newestRunOf, type JobRecord, type RunView } from './automationCenterRules';
import { Chip, toneClass } from './automationUi';

const cron = (j: JobRecord) => Boolean(j.cronExpression?.trim());

/** The jobs, searched and paged, each card with its newest run's tone and its run, configure and delete buttons. */
export function AutomationJobList({
  jobCount,
  runs,
  filtered,
  pageJobs,
  selection,
  search,
  onSearch,
  loading,
  busy,
  shownPage,
  pages,
  onPage,
  onSelect,
  onDelete,
  onRun,
  onConfigure,
}: {
  jobCount: number;
  runs: RunView[];
  filtered: JobRecord[];
  pageJobs: JobRecord[];
  selection: string | null;
  search: string;
  onSearch(text: string): void;
  loading: boolean;
  busy: string | null;
  shownPage: number;
  pages: number;
  onPage(page: number): void;
  onSelect(id: string): void;
  onDelete(job: JobRecord): void;
  onRun(job: JobRecord): void;
  onConfigure(id: string): void;
}) {
  const count = counters(runs);
  return (
    <aside aria-label="任务列表" className="flex w-[360px] shrink-0 flex-col gap-2">
      <div className="flex items-center gap-1">
        <h2 className="flex-1 text-sm font-semibold">任务列表</h2>
        <Chip>任务 {jobCount}</Chip>
        <Chip>运行中 {count.running}</Chip>
        <Chip>需关注 {count.attention}</Chip>
      </div>
      <input
        aria-label="搜索任务"
        className="rounded border px-2 py-1 text-sm"
        placeholder="搜索任务名称、目标..."
        value={search}
        onChange={(e) => onSearch(e.target.value)}
      />
      <div className="flex flex-col gap-2">
        {loading ? (
          <p className="text-sm">正在加载任务...</p>
        ) : filtered.length === 0 ? (
          <p className="text-sm">当前没有匹配的自动化任务。</p>
        ) : (
          pageJobs.map((j) => {
            const run = newestRunOf(runs, j.id);
            const isSelected = j.id === selection;
            return (
              // A card, not a button: it holds the run, configure and delete buttons.
              <article
                key={j.id}
                tabIndex={0}
                aria-current={isSelected ? 'true' : undefined}
                aria-label={j.name || j.id}
                data-job-card={j.id}
                className={`rounded border p-2 text-sm ${toneClass(cardTone(run?.displayStatus))} ${isSelected ? 'border-slate-700 shadow' : ''}`}
                onClick={() => onSelect(j.id)}
                onKeyDown={(e) => {
                  if (e.target !== e.currentTarget) return;
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    onSelect(j.id);
                  }
                }}
              >
                <div className="flex items-center gap-2">
                  <strong className="flex-1 truncate">{j.name}</strong>
                  <Chip>{executionModeLabel(j.defaultExecutionMode)}</Chip>
                  <button
                    type="button"
                    title={`删除任务 ${j.name}`}
                    aria-label={`删除任务 ${j.name}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      onDelete(j);
                    }}
                  >
                    ×
                  </button>
                </div>
                <div className="text-xs text-slate-600">{j.projectName}</div>
                {j.workspaceRemoved && <p className="text-xs text-rose-700">{j.workspaceRemoved}</p>}
                <div className="flex items-center gap-2 text-xs">
                  <span>{cron(j) ? 'Cron 定时' : '手动触发'}</span>
                  <span>{formatDateTime(run?.createdAt)}</span>
                  <span className="flex-1" />
                  <button
                    type="button"
                    title={`运行任务 ${j.name}`}
                    aria-label={`运行任务 ${j.name}`}
                    disabled={busy === `run-${j.id}` || Boolean(j.workspaceRemoved)}
                    onClick={(e) => {
                      e.stopPropagation();
                      onRun(j);
                    }}
                  >
                    ▶
                  </button>
                  <button
                    type="button"
                    title={`配置任务 ${j.name}`}
                    aria-label={`配置任务 ${j.name}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      onConfigure(j.id);
                    }}
                  >
                    ⚙
                  </button>
                </div>
              </article>
            );
          })
        )}
      </div>
      <footer className="flex items-center gap-2 text-xs">
        <span className="flex-1">
          第 {shownPage} / {pages} 页
        </span>
        <button type="button" disabled={shownPage <= 1} onClick={() => onPage(Math.max(1, shownPage - 1))}>
          上一页
        </button>
        <button
          type="button"
          disabled={shownPage >= pages}
          onClick={() => onPage(Math.min(pages, shownPage + 1))}
        >
          下一页
        </button>
      </footer>
    </aside>
  );
}
