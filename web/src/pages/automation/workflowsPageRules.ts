// The workflows page's derivations: filtering, the runs of a workflow, the latest-run summary,
// the preview run, and what the log drawer shows.

import type { AutomationWorkflow } from '../../lib/bridge/contract.gen';
import type { WorkflowRunAction } from '../../lib/store/automation/state';
import { sortNewestFirst, type RunMessage } from './automationDisplay';
import type { NodeRunRecord, WorkflowRecord, WorkflowRunRecord } from './runCanvasModel';

export type WorkflowListEntry = WorkflowRecord &
  Pick<AutomationWorkflow, 'name'> &
  Partial<
    Pick<AutomationWorkflow, 'projectName' | 'description' | 'cronExpression' | 'defaultContextStrategy'>
  > & { workspaceRemoved?: string | null };

export function filterWorkflows<T extends WorkflowListEntry>(list: readonly T[], search: string): T[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...list];
  return list.filter((w) =>
    [w.name, w.projectName ?? '', w.description ?? ''].join('\n').toLowerCase().includes(q),
  );
}

export function runsOf(runs: readonly WorkflowRunRecord[], workflowId: string): WorkflowRunRecord[] {
  return sortNewestFirst(runs.filter((r) => r.workflowId === workflowId));
}

export function latestRunSummary(run: WorkflowRunRecord | undefined): string {
  if (!run) return '还没有运行记录。';
  const nodeRuns = run.nodeRuns ?? [];
  const count = (s: string) => nodeRuns.filter((n) => n.status === s).length;
  const paused = count('paused');
  return `${count('completed')}/${nodeRuns.length} 完成 · ${count('failed')} 失败${paused ? ` · ${paused} 等待人工` : ''}`;
}

export function previewRun(w: WorkflowListEntry, now: string = new Date().toISOString()): WorkflowRunRecord {
  return {
    id: `preview-${w.id}`,
    workflowId: w.id,
    workflowName: w.name,
    triggerSource: 'preview',
    status: 'queued',
    statusSummary: '当前工作流还没有执行记录，画布展示的是未执行预览状态。',
    currentNodeId: null,
    nodeRuns: [],
    cliSessions: [],
    events: [],
    createdAt: now,
    updatedAt: now,
  };
}

export function sessionCount(run: WorkflowRunRecord): number {
  const s = run.cliSessions;
  if (Array.isArray(s)) return s.length;
  return s ? Object.keys(s).length : 0;
}

type LogMessage = RunMessage & { automationRunId?: string | null; workflowNodeId?: string | null };

/** The messages of a node: its own run's, else the shared ones narrowed to the node. */
export function nodeMessages(
  nodeRun: NodeRunRecord,
  shared: readonly LogMessage[],
  child: readonly LogMessage[] | null,
): LogMessage[] {
  const list = nodeRun.automationRunId ? (child ?? []) : shared;
  const narrowed = list.filter(
    (m) =>
      (nodeRun.automationRunId && m.automationRunId === nodeRun.automationRunId) ||
      m.workflowNodeId === nodeRun.nodeId,
  );
  return narrowed.length > 0 ? narrowed : [...list];
}

export function drawerTitle(nodeRun: NodeRunRecord | null, view: 'shared' | 'node'): string {
  if (view === 'node' && nodeRun)
    return `${nodeRun.label || '节点'}${nodeRun.automationRunId ? ' 执行日志' : ' 共享上下文'}`;
  return '共享上下文日志';
}

export function drawerEmptyText(
  nodeRun: NodeRunRecord | null,
  view: 'shared' | 'node',
  childLoading: boolean,
  detailLoading: boolean,
): string {
  if (view === 'node' && nodeRun) {
    if (nodeRun.automationRunId)
      return childLoading ? '正在加载该节点的执行日志...' : '该节点暂时没有可展示的独立执行日志。';
    return '该节点当前没有独立执行日志，已回落为共享上下文视角。';
  }
  return detailLoading ? '正在加载日志...' : '当前没有共享上下文日志输出。';
}

export type WorkflowAction = WorkflowRunAction;

export function workflowRunActions(status: string): WorkflowAction[] {
  const actions: WorkflowAction[] = [];
  if (status === 'paused') actions.push('resume');
  if (status === 'running' || status === 'scheduled' || status === 'paused') actions.push('cancel');
  actions.push('delete');
  return actions;
}
