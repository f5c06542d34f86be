// What the run canvas shows for each node and route of a workflow, given one of its runs.

import { executionModeLabel, inheritedLabel, permissionShortLabel } from './automationDisplay';

export interface FlowNodeRecord {
  id: string;
  label?: string | null;
  goal?: string;
  executionMode?: string;
  permissionProfile?: string;
  layout?: { x: number; y: number } | null;
}

export interface FlowEdgeRecord {
  fromNodeId: string;
  on: string;
  toNodeId: string;
}

export interface WorkflowRecord {
  id: string;
  entryNodeId?: string;
  defaultExecutionMode?: string;
  defaultPermissionProfile?: string;
  nodes?: FlowNodeRecord[];
  edges?: FlowEdgeRecord[];
  [key: string]: unknown;
}

export interface NodeRunRecord {
  id: string;
  nodeId: string;
  label?: string;
  automationRunId?: string | null;
  status: string;
  statusSummary?: string | null;
  branchResult?: string | null;
}

export interface WorkflowRunRecord {
  id: string;
  workflowId?: string;
  status: string;
  statusSummary?: string | null;
  currentNodeId?: string | null;
  nodeRuns?: NodeRunRecord[];
  cliSessions?: unknown[] | Record<string, unknown> | null;
  startedAt?: string | null;
  completedAt?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
  [key: string]: unknown;
}

export interface CanvasNodeModel {
  id: string;
  index: number;
  position: { x: number; y: number };
  entry: boolean;
  current: boolean;
  label: string;
  goal: string;
  status: string;
  summary: string;
  modeLabel: string;
  permissionLabel: string;
  hint: string | null;
  nodeRunId: string | null;
}

export function currentHint(status: string): string {
  if (status === 'running') return '该节点正在执行，画布会在下一次轮询时刷新路径状态。';
  if (status === 'paused' || status === 'blocked') return '该节点暂停在这里，等待人工确认或外部条件恢复。';
  if (status === 'completed') return '该节点刚完成，下一条命中的分支会在画布中高亮。';
  return '当前焦点停留在这个节点。';
}

export function canvasNodes(workflow: WorkflowRecord, run: WorkflowRunRecord): CanvasNodeModel[] {
  const runs = run.nodeRuns ?? [];
  return (workflow.nodes ?? []).map((n, index) => {
    const nodeRun = runs.filter((r) => r.nodeId === n.id).at(-1);
    const current = Boolean(run.currentNodeId) && run.currentNodeId === n.id;
    const status = nodeRun?.status ?? (current ? 'running' : 'queued');
    return {
      id: n.id,
      index,
      position: n.layout ?? { x: 120 + (index % 3) * 340, y: 120 + Math.floor(index / 3) * 240 },
      entry: n.id === workflow.entryNodeId,
      current,
      label: n.label || n.id,
      goal: n.goal || '未填写任务目标。',
      status,
      summary: nodeRun?.statusSummary || (current ? '当前节点正在执行。' : '等待执行。'),
      modeLabel: inheritedLabel(
        n.executionMode || 'inherit',
        workflow.defaultExecutionMode ?? 'auto',
        executionModeLabel,
      ),
      permissionLabel: inheritedLabel(
        n.permissionProfile || 'inherit',
        workflow.defaultPermissionProfile ?? 'standard',
        permissionShortLabel,
      ),
      hint: current ? currentHint(status) : null,
      nodeRunId: nodeRun?.id ?? null,
    };
  });
}

export type EdgeKind = 'taken' | 'related' | 'other';

export interface CanvasEdgeModel {
  id: string;
  source: string;
  target: string;
  branch: string;
  kind: EdgeKind;
  animated: boolean;
}

export function canvasEdges(workflow: WorkflowRecord, run: WorkflowRunRecord): CanvasEdgeModel[] {
  const taken = new Set(
    (run.nodeRuns ?? []).filter((r) => r.branchResult).map((r) => `${r.nodeId}:${r.branchResult}`),
  );
  const current = run.currentNodeId || null;
  return (workflow.edges ?? []).map((e) => {
    const id = `${e.fromNodeId}:${e.on}`;
    const kind: EdgeKind = taken.has(id)
      ? 'taken'
      : current && (e.fromNodeId === current || e.toNodeId === current)
        ? 'related'
        : 'other';
    return {
      id,
      source: e.fromNodeId,
      target: e.toNodeId,
      branch: e.on,
      kind,
      animated: kind !== 'other' && run.status === 'running',
    };
  });
}

/** The selection after a click on a node: its node run, or none when that is already selected. */
export function clickSelection(node: CanvasNodeModel, selected: string | null): string | null {
  if (!node.nodeRunId || node.nodeRunId === selected) return null;
  return node.nodeRunId;
}
