import { useState } from 'react';
import {
  Background,
  BackgroundVariant,
  Controls,
  Handle,
  MarkerType,
  Position,
  ReactFlow,
  ReactFlowProvider,
  type Edge,
  type Node,
  type NodeChange,
  type NodeProps,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { FLOW_LABELS } from './flowLabels';
import { statusLabel, statusTone } from './automationDisplay';
import { toneClass } from './automationUi';
import {
  canvasEdges,
  canvasNodes,
  clickSelection,
  type CanvasNodeModel,
  type WorkflowRecord,
  type WorkflowRunRecord,
} from './runCanvasModel';

const FRAME: Record<string, string> = {
  completed: 'border-emerald-400',
  running: 'border-sky-400',
  paused: 'border-amber-400',
  blocked: 'border-amber-400',
  failed: 'border-rose-400',
  cancelled: 'border-rose-400',
};

interface RunNodeData extends Record<string, unknown> {
  model: CanvasNodeModel;
  selected: boolean;
}

function RunNodeView({ data }: NodeProps<Node<RunNodeData>>) {
  const { model: m, selected } = data;
  return (
    <div
      className={`relative w-[220px] overflow-hidden rounded-lg border-2 bg-white p-2 text-xs ${FRAME[m.status] ?? 'border-slate-200'} ${m.current ? 'ring-2 ring-sky-400' : ''} ${selected ? 'ring-2 ring-slate-800' : ''}`}
      style={{ minHeight: 150 }}
      data-run-node={m.id}
      data-status={m.status}
    >
      <Handle type="target" position={Position.Left} isConnectable={false} />
      <Handle type="source" position={Position.Right} isConnectable={false} />
      {m.current && <div className="absolute left-0 right-0 top-0 h-1 bg-sky-500" />}
      <div className="flex items-center gap-1">
        <span className="rounded bg-slate-100 px-1">{m.entry ? 'Entry' : 'Node'}</span>
        {m.current && (
          <span className="flex items-center gap-1 rounded bg-sky-100 px-1">
            <span aria-hidden="true" className="h-1.5 w-1.5 animate-pulse rounded-full bg-sky-500" />
            当前
          </span>
        )}
      </div>
      <strong className="mt-1 block truncate">{m.label}</strong>
      <span className={`rounded border px-1 ${toneClass(statusTone(m.status))}`}>
        {statusLabel(m.status)}
      </span>
      <div className="mt-1 text-slate-500">任务目标</div>
      <p className="line-clamp-2">{m.goal}</p>
      <div className="mt-1 flex flex-wrap gap-1">
        <span className="rounded border px-1">{m.modeLabel}</span>
        <span className="rounded border px-1">{m.permissionLabel}</span>
      </div>
      <div className="mt-1 text-slate-500">运行摘要</div>
      <p>{m.summary}</p>
      {m.hint && <p className="mt-1 text-sky-700">{m.hint}</p>}
    </div>
  );
}

const NODE_TYPES = { runNode: RunNodeView };

const EDGE_STYLES = {
  taken: { width: 4, opacity: 1, dash: undefined, marker: 22 },
  related: { width: 3, opacity: 0.92, dash: '10 6', marker: 19 },
  other: { width: 2.4, opacity: 0.55, dash: '6 8', marker: 16 },
};

function edgeColor(kind: keyof typeof EDGE_STYLES, branch: string) {
  if (kind === 'taken') return branch === 'fail' ? '#f43f5e' : '#10b981';
  return kind === 'related' ? '#0ea5e9' : '#94a3b8';
}

export interface RunCanvasProps {
  workflow: WorkflowRecord;
  run: WorkflowRunRecord;
  selectedNodeRunId: string | null;
  onSelect: (nodeRunId: string | null) => void;
}

function Canvas({ workflow, run, selectedNodeRunId, onSelect }: RunCanvasProps) {
  // Positions the user dragged to, by node id; they survive refreshes and are never saved.
  const [moved, setMoved] = useState<Record<string, { x: number; y: number }>>({});
  const models = canvasNodes(workflow, run);
  const nodes: Node<RunNodeData>[] = models.map((m) => ({
    id: m.id,
    type: 'runNode',
    position: moved[m.id] ?? m.position,
    data: { model: m, selected: m.nodeRunId !== null && m.nodeRunId === selectedNodeRunId },
    connectable: false,
    selectable: false,
  }));
  const edges: Edge[] = canvasEdges(workflow, run).map((e) => {
    const s = EDGE_STYLES[e.kind];
    const color = edgeColor(e.kind, e.branch);
    return {
      id: e.id,
      source: e.source,
      target: e.target,
      type: 'default',
      animated: e.animated,
      data: { kind: e.kind },
      style: {
        stroke: color,
        strokeWidth: s.width,
        opacity: s.opacity,
        strokeDasharray: s.dash,
        filter: e.kind === 'other' ? undefined : `drop-shadow(0 0 3px ${color})`,
      },
      markerEnd: { type: MarkerType.ArrowClosed, color, width: s.marker, height: s.marker },
    };
  });
  const onNodesChange = (changes: Iterable<NodeChange<Node<RunNodeData>>>) => {
    const next: Record<string, { x: number; y: number }> = {};
    for (const c of changes) if (c.type === 'position' && c.position) next[c.id] = c.position;
    if (Object.keys(next).length > 0) setMoved((m) => ({ ...m, ...next }));
  };
  return (
    <div className="relative h-full min-h-[420px] w-full" data-run-canvas={run.id}>
      <ReactFlow
        ariaLabelConfig={FLOW_LABELS}
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        onNodesChange={onNodesChange}
        onNodeClick={(_, n) => {
          const m = models.find((x) => x.id === n.id);
          if (m) onSelect(clickSelection(m, selectedNodeRunId));
        }}
        onPaneClick={() => onSelect(null)}
        nodesConnectable={false}
        elementsSelectable={false}
        zoomOnDoubleClick={false}
        minZoom={0.45}
        maxZoom={1.3}
        fitView
        fitViewOptions={{ padding: 0.18 }}
        proOptions={{ hideAttribution: true }}
      >
        <Background variant={BackgroundVariant.Dots} gap={24} size={1.2} color="#d7e3f1" />
        <Controls showInteractive={false} />
      </ReactFlow>
      <div className="absolute left-2 top-2 z-10 flex gap-2 rounded bg-white/90 p-1 text-xs shadow">
        {[
          ['已走 success', '#10b981'],
          ['已走 fail', '#f43f5e'],
          ['当前相关路径', '#0ea5e9'],
          ['未走路径', '#94a3b8'],
        ].map(([text, color]) => (
          <span key={text} className="flex items-center gap-1">
            <span aria-hidden="true" className="h-2 w-2 rounded-full" style={{ background: color }} />
            {text}
          </span>
        ))}
      </div>
    </div>
  );
}

export function RunCanvas(props: RunCanvasProps) {
  return (
    <ReactFlowProvider>
      <Canvas {...props} />
    </ReactFlowProvider>
  );
}
