import { Handle, MarkerType, Position, type Edge, type Node, type NodeProps } from '@xyflow/react';
import { executionModeLabel, inheritedLabel, permissionShortLabel } from './automationDisplay';
import { routesOf, type WorkflowEditorNode } from './workflowGraph';
import type { WorkflowGlobals } from './workflowEditorRules';

export const SUCCESS = '#10b981';
export const FAIL = '#f43f5e';

export interface CanvasNodeData extends Record<string, unknown> {
  node: WorkflowEditorNode;
  index: number;
  entry: boolean;
  selected: boolean;
  globals: WorkflowGlobals;
  openDrawer: (id: string) => void;
}

/** One node on the canvas: its goal, its modes and the handles its success and fail routes start from. */
function EditorNodeView({ data }: NodeProps<Node<CanvasNodeData>>) {
  const { node, index, entry, selected, globals } = data;
  const connected = routesOf(node).length > 0;
  return (
    <div
      className={`w-[248px] rounded-lg border bg-white p-2 text-xs shadow-sm ${selected ? 'ring-2 ring-sky-500' : ''}`}
      style={{ height: 156 }}
      data-editor-node={node.id}
    >
      <Handle type="target" position={Position.Left} id="in" />
      <Handle
        type="source"
        position={Position.Right}
        id="success"
        style={{ top: '36%', background: SUCCESS }}
      />
      <Handle type="source" position={Position.Right} id="fail" style={{ top: '66%', background: FAIL }} />
      <div className="flex items-center gap-1">
        <span className="rounded bg-slate-100 px-1">{index + 1}</span>
        <strong className="flex-1 truncate">{node.label}</strong>
        {entry && <span className="rounded bg-sky-100 px-1">Entry</span>}
        <span className="text-slate-500">{connected ? 'connected' : 'unlinked'}</span>
        <button
          type="button"
          className="nodrag rounded border px-1"
          title="打开节点属性"
          aria-label="打开节点属性"
          onClick={(e) => {
            e.stopPropagation();
            data.openDrawer(node.id);
          }}
        >
          ⋯
        </button>
      </div>
      <div className="mt-1 text-slate-500">任务目标</div>
      <p className="line-clamp-2">{node.goal || '点击右侧属性面板填写这个节点的任务目标。'}</p>
      <div className="mt-1 flex gap-1">
        <span className="rounded border px-1">
          {inheritedLabel(node.executionMode, globals.defaultExecutionMode, executionModeLabel)}
        </span>
        <span className="rounded border px-1">
          {inheritedLabel(node.permissionProfile, globals.defaultPermissionProfile, permissionShortLabel)}
        </span>
      </div>
    </div>
  );
}

export const NODE_TYPES = { editorNode: EditorNodeView };

/** The success and fail routes of the nodes as the canvas's edges, green and red. */
export function routeEdges(nodes: readonly WorkflowEditorNode[]): Edge[] {
  return nodes.flatMap((n) =>
    routesOf(n).map((r) => {
      const color = r.branch === 'success' ? SUCCESS : FAIL;
      return {
        id: `${n.id}:${r.branch}`,
        source: n.id,
        sourceHandle: r.branch,
        target: r.to,
        targetHandle: 'in',
        type: 'step',
        style: { stroke: color, strokeWidth: 2.1 },
        markerEnd: { type: MarkerType.ArrowClosed, color },
      };
    }),
  );
}
