import { cardTone, executionModeLabel } from './automationDisplay';
import { Chip, toneClass } from './automationUi';
import type { WorkflowRunRecord } from './runCanvasModel';
import type { WorkflowListEntry } from './workflowsPageRules';

/** The workflows, searched, each card toned by its newest run. */
export function WorkflowList({
  filtered,
  runs,
  selectedId,
  search,
  onSearch,
  loading,
  busy,
  onSelect,
  onCreate,
  onCollapse,
}: {
  filtered: WorkflowListEntry[];
  runs: WorkflowRunRecord[];
  selectedId: string | null;
  search: string;
  onSearch(text: string): void;
  loading: boolean;
  busy: boolean;
  onSelect(id: string): void;
  onCreate(): void;
  onCollapse(): void;
}) {
  return (
    <aside aria-label="工作流" className="flex w-[320px] shrink-0 flex-col gap-2 overflow-auto">
      <div className="flex items-center gap-2">
        <div className="flex-1">
          <h1 className="text-base font-semibold">工作流</h1>
          <p className="text-xs text-slate-600">组合多个任务形成自动化链路</p>
        </div>
        <button type="button" title="折叠工作流列表" aria-label="折叠工作流列表" onClick={onCollapse}>
          «
        </button>
      </div>
      <button
        type="button"
        disabled={busy}
        className="rounded border bg-sky-700 px-3 py-1 text-sm text-white"
        onClick={onCreate}
      >
        新建工作流
      </button>
      <input
        aria-label="搜索工作流"
        className="rounded border px-2 py-1 text-sm"
        placeholder="搜索工作流名称..."
        value={search}
        onChange={(e) => onSearch(e.target.value)}
      />
      {loading ? (
        <p className="text-sm">正在加载...</p>
      ) : filtered.length === 0 ? (
        <p className="text-sm">没有找到匹配的工作流</p>
      ) : (
        filtered.map((w) => {
          const firstRun = runs.find((r) => r.workflowId === w.id);
          const isSelected = w.id === selectedId;
          return (
            <button
              key={w.id}
              type="button"
              aria-pressed={isSelected}
              data-workflow-card={w.id}
              className={`rounded border p-2 text-left text-sm ${toneClass(cardTone(firstRun?.status, true))} ${isSelected ? 'border-slate-700' : ''}`}
              onClick={() => onSelect(w.id)}
            >
              <strong className="block truncate">{w.name}</strong>
              <span className="block text-xs text-slate-600">{w.projectName}</span>
              {w.workspaceRemoved && (
                <span className="block text-xs text-rose-700">{w.workspaceRemoved}</span>
              )}
              <span className="mt-1 flex gap-1 text-xs">
                <Chip>{(w.nodes ?? []).length} 节点</Chip>
                <Chip>{executionModeLabel(w.defaultExecutionMode)}</Chip>
                {w.cronExpression?.trim() && <Chip>Cron</Chip>}
              </span>
            </button>
          );
        })
      )}
    </aside>
  );
}
