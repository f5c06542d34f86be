import { contextStrategyLabel, executionModeLabel } from './automationDisplay';
import { StatusBadge } from './automationUi';
import type { WorkflowRunRecord } from './runCanvasModel';
import { latestRunSummary, type WorkflowListEntry } from './workflowsPageRules';

/** The chosen workflow's name and actions, and how its newest run went. */
export function WorkflowSummary({
  workflow,
  newest,
  collapsed,
  toggleLabel,
  busy,
  onToggleList,
  onRun,
  onConfigure,
  onDelete,
}: {
  workflow: WorkflowListEntry;
  newest: WorkflowRunRecord | undefined;
  collapsed: boolean;
  toggleLabel: string;
  busy: boolean;
  onToggleList(): void;
  onRun(): void;
  onConfigure(): void;
  onDelete(): void;
}) {
  return (
    <>
      <header className="flex items-center gap-2 rounded border bg-white p-2">
        <button type="button" title={toggleLabel} aria-label={toggleLabel} onClick={onToggleList}>
          {collapsed ? '»' : '«'}
        </button>
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-base font-semibold">{workflow.name}</h2>
          <p className="truncate text-xs text-slate-600">{workflow.description || '暂无描述'}</p>
        </div>
        <button type="button" disabled={busy} className="rounded border px-2 py-1 text-sm" onClick={onRun}>
          运行工作流
        </button>
        <button type="button" className="rounded border px-2 py-1 text-sm" onClick={onConfigure}>
          配置
        </button>
        <button type="button" className="rounded border px-2 py-1 text-sm" onClick={onDelete}>
          删除
        </button>
      </header>
      <dl className="grid grid-cols-4 gap-2 rounded border bg-white p-2 text-xs">
        <div>
          <dt className="text-slate-500">当前状态</dt>
          <dd>
            <StatusBadge status={newest?.status ?? 'unknown'} />
          </dd>
        </div>
        <div>
          <dt className="text-slate-500">最新执行</dt>
          <dd>{latestRunSummary(newest)}</dd>
        </div>
        <div>
          <dt className="text-slate-500">上下文策略</dt>
          <dd>{contextStrategyLabel(workflow.defaultContextStrategy)}</dd>
        </div>
        <div>
          <dt className="text-slate-500">统一执行模式</dt>
          <dd>{executionModeLabel(workflow.defaultExecutionMode)}</dd>
        </div>
      </dl>
    </>
  );
}
