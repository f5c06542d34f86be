// What the run canvas shows for each node and route of a workflow, given one of its runs.

import type {
  AutomationWorkflow,
  AutomationWorkflowEdge,
  AutomationWorkflowNode,
  AutomationWorkflowNodeRun,
  AutomationWorkflowRun,
} from '../../lib/bridge/contract.gen';
import { executionModeLabel, inheritedLabel, permissionShortLabel } from './automationDisplay';

// What the canvas reads of a workflow, one of its runs and the run's nodes; a preview run and a
// workflow being drawn before it is saved carry no more.
export type FlowNodeRecord = Pick<AutomationWorkflowNode, 'id'> &
  Partial<Pick<AutomationWorkflowNode, 'label' | 'goal' | 'executionMode' | 'permissionProfile' | 'layout'>>;

export type FlowEdgeRecord = AutomationWorkflowEdge;

export type WorkflowRecord = Pick<AutomationWorkflow, 'id'> &
  Partial<Pick<AutomationWorkflow, 'entryNodeId' | 'defaultExecutionMode' | 'defaultPermissionProfile'>> & {
    nodes?: FlowNodeRecord[];
    edges?: FlowEdgeRecord[];
  };

export type NodeRunRecord = Pick<AutomationWorkflowNodeRun, 'id' | 'nodeId' | 'status'> &
  Partial<Pick<AutomationWorkflowNodeRun, 'label' | 'automationRunId' | 'statusSummary' | 'branchResult'>>;

export type WorkflowRunRecord = Pick<AutomationWorkflowRun, 'id' | 'status'> &
  Partial<Omit<AutomationWorkflowRun, 'id' | 'status' | 'nodeRuns'>> & { nodeRuns?: NodeRunRecord[] };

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
