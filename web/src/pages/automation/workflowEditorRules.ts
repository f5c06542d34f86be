// The workflow editor's data: reading a stored workflow into editor nodes, the invariants kept
// after every change, the checks before saving, and the draft sent to the native side.

import type {
  AutomationWorkflow,
  AutomationWorkflowDraft,
  AutomationWorkflowNode,
} from '../../lib/bridge/contract.gen';
import {
  checkGraph,
  gridLayout,
  newNode,
  removeNode,
  routesOf,
  type WorkflowEditorNode,
} from './workflowGraph';

export interface WorkflowGlobals {
  workspaceId: string;
  name: string;
  description: string;
  cronExpression: string;
  defaultContextStrategy: string;
  defaultExecutionMode: string;
  defaultPermissionProfile: string;
  emailNotificationEnabled: boolean;
  enabled: boolean;
}

export interface EditorState {
  globals: WorkflowGlobals;
  nodes: WorkflowEditorNode[];
  entryNodeId: string;
  selectedId: string;
  drawerId: string;
}

export const defaultGlobals = (workspaceId = ''): WorkflowGlobals => ({
  workspaceId,
  name: '',
  description: '',
  cronExpression: '',
  defaultContextStrategy: 'resume-per-cli',
  defaultExecutionMode: 'auto',
  defaultPermissionProfile: 'standard',
  emailNotificationEnabled: false,
  enabled: true,
});

/** At least one node, an entry that exists, and no selection of a node that is gone. */
export function withInvariants(s: EditorState): EditorState {
  let nodes = s.nodes;
  let entry = s.entryNodeId;
  if (nodes.length === 0) {
    nodes = [newNode(0)];
    entry = nodes[0].id;
  }
  const ids = new Set(nodes.map((n) => n.id));
  if (!ids.has(entry)) entry = nodes[0].id;
  return {
    ...s,
    nodes,
    entryNodeId: entry,
    selectedId: ids.has(s.selectedId) ? s.selectedId : '',
    drawerId: ids.has(s.drawerId) ? s.drawerId : '',
  };
}

export function newWorkflowState(workspaceId: string): EditorState {
  return withInvariants({
    globals: defaultGlobals(workspaceId),
    nodes: [],
    entryNodeId: '',
    selectedId: '',
    drawerId: '',
  });
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** A stored workflow as the editor reads it: the keys it has defaults for may be missing. */
export type StoredWorkflow = Partial<Omit<AutomationWorkflow, 'nodes'>> & {
  nodes?: (Partial<AutomationWorkflowNode> & Pick<AutomationWorkflowNode, 'id'>)[];
};

export function stateFromWorkflow(w: StoredWorkflow): EditorState {
  const nodes = (w.nodes ?? []).map((n, i) => {
    const edges = w.edges ?? [];
    const target = (on: string) => edges.find((e) => e.fromNodeId === n.id && e.on === on)?.toNodeId ?? '';
    return {
      id: n.id,
      label: n.label ?? '',
      goal: n.goal ?? '',
      expectedOutcome: n.expectedOutcome ?? '',
      executionMode: n.executionMode || 'inherit',
      permissionProfile: n.permissionProfile || 'inherit',
      reuseSession: n.reuseSession !== false,
      successNodeId: target('success'),
      failNodeId: target('fail'),
      layout: n.layout ?? gridLayout(i),
    };
  });
  return withInvariants({
    globals: {
      workspaceId: str(w.workspaceId),
      name: str(w.name),
      description: str(w.description),
      cronExpression: str(w.cronExpression),
      defaultContextStrategy: str(w.defaultContextStrategy) || 'resume-per-cli',
      defaultExecutionMode: str(w.defaultExecutionMode) || 'auto',
      defaultPermissionProfile: str(w.defaultPermissionProfile) || 'standard',
      emailNotificationEnabled: w.emailNotificationEnabled === true,
      enabled: w.enabled !== false,
    },
    nodes,
    entryNodeId: str(w.entryNodeId),
    selectedId: '',
    drawerId: '',
  });
}

export interface OfferedWorkspace {
  id: string;
  name: string;
  rootPath: string;
}

/** The first problem that keeps the workflow from being saved, or null. */
export function saveProblem(s: EditorState, workspaces: readonly OfferedWorkspace[]): string | null {
  if (workspaces.length === 0) return '请选择工作区。';
  if (!s.globals.name.trim()) return '请填写工作流名称。';
  if (s.nodes.some((n) => !n.goal.trim())) return '每个节点都必须填写任务目标。';
  if (s.nodes.some((n) => !n.expectedOutcome.trim())) return '每个节点都必须填写预期交付结果。';
  if (!s.entryNodeId || !s.nodes.some((n) => n.id === s.entryNodeId)) return '请设置一个入口节点。';
  return checkGraph(s.nodes, s.entryNodeId);
}

const orNull = (v: string) => (v.trim() ? v.trim() : null);

export function workflowDraft(
  s: EditorState,
  workspaces: readonly OfferedWorkspace[],
): AutomationWorkflowDraft {
  const ws = workspaces.find((w) => w.id === s.globals.workspaceId) ?? workspaces[0];
  return {
    workspaceId: ws?.id ?? '',
    projectRoot: ws?.rootPath ?? '',
    projectName: ws?.name ?? '',
    name: s.globals.name.trim(),
    description: orNull(s.globals.description),
    cronExpression: orNull(s.globals.cronExpression),
    emailNotificationEnabled: s.globals.emailNotificationEnabled,
    enabled: s.globals.enabled,
    entryNodeId: s.entryNodeId,
    defaultContextStrategy: s.globals.defaultContextStrategy,
    defaultExecutionMode: s.globals.defaultExecutionMode,
    defaultPermissionProfile: s.globals.defaultPermissionProfile,
    nodes: s.nodes.map((n) => ({
      id: n.id,
      label: orNull(n.label),
      goal: n.goal.trim(),
      expectedOutcome: n.expectedOutcome.trim(),
      executionMode: n.executionMode,
      permissionProfile: n.permissionProfile,
      reuseSession: n.reuseSession,
      layout: n.layout,
    })),
    edges: s.nodes.flatMap((n) =>
      routesOf(n).map((r) => ({ fromNodeId: n.id, on: r.branch, toNodeId: r.to })),
    ),
  };
}

/** The state with a new node, selected, and the entry if there was none. */
export function withNodeAdded(s: EditorState): EditorState {
  const node = newNode(s.nodes.length);
  return {
    ...s,
    nodes: [...s.nodes, node],
    selectedId: node.id,
    drawerId: '',
    entryNodeId: s.entryNodeId || node.id,
  };
}

/** The state without node `id` (the last node stays); what pointed at it moves to the first. */
export function withNodeRemoved(s: EditorState, id: string): EditorState {
  if (s.nodes.length <= 1) return s;
  const nodes = removeNode(s.nodes, id);
  return {
    ...s,
    nodes,
    entryNodeId: s.entryNodeId === id ? nodes[0].id : s.entryNodeId,
    selectedId: s.selectedId === id ? nodes[0].id : s.selectedId,
    drawerId: s.drawerId === id ? '' : s.drawerId,
  };
}
