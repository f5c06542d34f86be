import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import {
  Background,
  BackgroundVariant,
  Controls,
  ReactFlow,
  ReactFlowProvider,
  useReactFlow,
  type Connection,
  type Node,
  type NodeChange,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { FLOW_LABELS } from './flowLabels';
import { workflowEditorLoadOf } from '../../lib/store/automation/selectors';
import { pageStore, usePageStore } from '../../lib/store/store';
import { failureText } from './automationDisplay';
import { ErrorBanner } from './automationUi';
import { useEditorRead } from './useEditorRead';
import { FAIL, NODE_TYPES, SUCCESS, routeEdges, type CanvasNodeData } from './EditorNodeView';
import { NodeDrawer, NodeDrawerPanel } from './NodeDrawer';
import { CanvasToolbar, WorkflowEditorHeader } from './WorkflowEditorBars';
import { WorkflowGlobalsPanel } from './WorkflowGlobalsPanel';
import { workspaceOptions } from './jobEditorRules';
import { autoLayout, closesLoop, setRoute, type Branch, type WorkflowEditorNode } from './workflowGraph';
import {
  newWorkflowState,
  saveProblem,
  stateFromWorkflow,
  withInvariants,
  withNodeAdded,
  withNodeRemoved,
  workflowDraft,
  type EditorState,
  type WorkflowGlobals,
} from './workflowEditorRules';

const LOOP_REFUSED = '首版工作流不支持环路，请改为无环路由。';

const automation = () => pageStore.store.getState();

const FIT_VIEW = { padding: 0.18 };

function Editor() {
  const { workflowId } = useParams();
  const navigate = useNavigate();
  const storeWorkspaces = usePageStore((s) => s.workspaces);
  const appWorkspace = usePageStore((s) => s.appState?.workspace ?? null);
  const workspaces = useMemo(
    () => workspaceOptions(storeWorkspaces, appWorkspace),
    [storeWorkspaces, appWorkspace],
  );
  const [state, setState] = useState<EditorState>(() => newWorkflowState(''));
  const [error, setError] = useState<string | null>(null);
  const [action, setAction] = useState<'save' | 'save-run' | null>(null);
  const [panelCollapsed, setPanelCollapsed] = useState(false);
  // A node added lands where the canvas may not reach: the view takes it in, as on opening.
  const flow = useReactFlow();
  const nodeCount = state.nodes.length;
  const shownCount = useRef(nodeCount);
  useEffect(() => {
    if (nodeCount > shownCount.current) void flow.fitView(FIT_VIEW);
    shownCount.current = nodeCount;
  }, [nodeCount, flow]);
  // A new workflow starts in the workspace the user works in, else the first offered one.
  const activeWorkspaceId = usePageStore(
    (s) => s.terminalTabs.find((t) => t.id === s.activeTerminalTabId)?.workspaceId ?? null,
  );
  const firstWorkspace = workspaces.find((w) => w.id === activeWorkspaceId)?.id ?? workspaces[0]?.id ?? '';
  const [loadedFor, setLoadedFor] = useState<string | null>(null);

  // Read on opening and when the id in the address changes; later store changes only refresh
  // the offered workspaces.
  const key = workflowId ?? 'new';
  const [seenKey, setSeenKey] = useState<string | null>(null);
  const [workspaceChosen, setWorkspaceChosen] = useState(false);
  if (seenKey !== key) {
    setSeenKey(key);
    setWorkspaceChosen(false);
    if (!workflowId) {
      setState(newWorkflowState(''));
      setError(null);
      setLoadedFor('new');
    }
  }
  useEffect(() => void automation().openWorkflowEditor(workflowId ?? null), [workflowId]);
  useEffect(() => () => automation().leaveWorkflowEditor(), []);
  const { answer } = usePageStore(workflowEditorLoadOf);
  const { basedOn } = useEditorRead({
    answer,
    what: '工作流',
    draft: state,
    draftOf: stateFromWorkflow,
    setDraft: setState,
    setError,
    // Which node is selected or open is this page's own.
    settle: (rebased, mine) =>
      withInvariants({ ...rebased, selectedId: mine.selectedId, drawerId: mine.drawerId }),
    own: (path) => path === 'selectedId' || path === 'drawerId',
    onLoaded: setLoadedFor,
  });
  // The default follows the offered list as the store fills in, until the user picks one.
  if (
    loadedFor === key &&
    !workflowId &&
    !workspaceChosen &&
    firstWorkspace &&
    state.globals.workspaceId !== firstWorkspace
  )
    setState({ ...state, globals: { ...state.globals, workspaceId: firstWorkspace } });

  const update = (change: (s: EditorState) => EditorState) => setState((s) => withInvariants(change(s)));
  const setGlobals = (patch: Partial<WorkflowGlobals>) =>
    update((s) => ({ ...s, globals: { ...s.globals, ...patch } }));
  const setNode = (id: string, patch: Partial<WorkflowEditorNode>) =>
    update((s) => ({ ...s, nodes: s.nodes.map((n) => (n.id === id ? { ...n, ...patch } : n)) }));

  const tryRoute = (from: string, branch: Branch, to: string, fromCanvas: boolean) => {
    if (!to) {
      update((s) => ({ ...s, nodes: setRoute(s.nodes, from, branch, '') }));
      setError(null);
      return;
    }
    if (from === to) {
      setError(fromCanvas ? '节点不能连接到自己。' : LOOP_REFUSED);
      return;
    }
    const next = setRoute(state.nodes, from, branch, to);
    if (closesLoop(next, from, to)) {
      setError(LOOP_REFUSED);
      return;
    }
    setError(null);
    update((s) => ({ ...s, nodes: next, selectedId: fromCanvas ? from : s.selectedId }));
  };

  const onConnect = (c: Connection) => {
    if ((c.sourceHandle !== 'success' && c.sourceHandle !== 'fail') || !c.source || !c.target) return;
    tryRoute(c.source, c.sourceHandle, c.target, true);
  };

  const addNode = () => update(withNodeAdded);
  const deleteNode = (id: string) => update((s) => withNodeRemoved(s, id));

  const save = async (run: boolean) => {
    const problem = saveProblem(state, workspaces);
    if (problem) {
      setError(problem);
      return;
    }
    setAction(run ? 'save-run' : 'save');
    try {
      const draft = workflowDraft(state, workspaces);
      const saved = await automation().saveEditedWorkflow(workflowId ?? null, draft, run, basedOn);
      const navState: Record<string, string> = { selectedWorkflowId: saved.workflowId };
      if (saved.runId !== null) navState.selectedWorkflowRunId = saved.runId;
      navigate('/automation/workflows', { state: navState });
    } catch (e) {
      setError(failureText(e, '保存工作流失败。'));
    } finally {
      setAction(null);
    }
  };

  const openDrawer = (id: string) => update((s) => ({ ...s, drawerId: id, selectedId: id }));
  const flowNodes: Node<CanvasNodeData>[] = state.nodes.map((n, index) => ({
    id: n.id,
    type: 'editorNode',
    position: n.layout,
    data: {
      node: n,
      index,
      entry: n.id === state.entryNodeId,
      selected: n.id === state.selectedId,
      globals: state.globals,
      openDrawer,
    },
  }));
  const flowEdges = routeEdges(state.nodes);
  const onNodesChange = (changeset: Iterable<NodeChange<Node<CanvasNodeData>>>) => {
    const moves = [...changeset].filter((c) => c.type === 'position' && c.position);
    if (moves.length === 0) return;
    update((s) => ({
      ...s,
      nodes: s.nodes.map((n) => {
        const move = moves.find((c) => c.type === 'position' && c.id === n.id);
        return move && move.type === 'position' && move.position ? { ...n, layout: { ...move.position } } : n;
      }),
    }));
  };

  const drawer = state.nodes.find((n) => n.id === state.drawerId) ?? null;
  const label = (id: string) => {
    const n = state.nodes.find((x) => x.id === id);
    return n ? n.label.trim() || n.id : id;
  };
  const busy = action !== null;
  const togglePanelLabel = panelCollapsed ? '展开全局定义' : '折叠全局定义';

  return (
    <section
      className="flex h-full flex-col gap-2 overflow-hidden bg-slate-50 p-3"
      data-route-frame="workflow-editor"
    >
      <WorkflowEditorHeader
        workflowId={workflowId}
        busy={busy}
        onBack={() => navigate('/automation/workflows')}
        onSave={(run) => void save(run)}
      />
      <ErrorBanner text={error} />
      <div className="flex min-h-0 flex-1 gap-2">
        {!panelCollapsed && (
          <WorkflowGlobalsPanel
            globals={state.globals}
            workspaces={workspaces}
            setGlobals={setGlobals}
            onWorkspace={(v) => {
              setWorkspaceChosen(true);
              setGlobals({ workspaceId: v });
            }}
            onCollapse={() => setPanelCollapsed(true)}
          />
        )}
        <div className="relative flex min-w-0 flex-1 flex-col rounded border bg-white">
          <CanvasToolbar
            buttons={[
              [
                '自动整理布局',
                () => update((s) => ({ ...s, nodes: autoLayout(s.nodes, s.entryNodeId) })),
                false,
              ],
              [
                '删除当前选中节点',
                () => deleteNode(state.selectedId),
                !state.selectedId || state.nodes.length <= 1,
              ],
              [togglePanelLabel, () => setPanelCollapsed(!panelCollapsed), false],
              ['添加节点', addNode, false],
            ]}
          />
          <div className="relative min-h-[420px] flex-1">
            <ReactFlow
              ariaLabelConfig={FLOW_LABELS}
              nodes={flowNodes}
              edges={flowEdges}
              nodeTypes={NODE_TYPES}
              onConnect={onConnect}
              onNodesChange={onNodesChange}
              // As the hint over the canvas says: a click opens the node's drawer, selecting it.
              onNodeClick={(_, n) => openDrawer(n.id)}
              onPaneClick={() => update((s) => ({ ...s, selectedId: '', drawerId: '' }))}
              minZoom={0.55}
              maxZoom={1.35}
              fitView
              fitViewOptions={FIT_VIEW}
              proOptions={{ hideAttribution: true }}
            >
              <Background variant={BackgroundVariant.Dots} gap={24} />
              <Controls showInteractive={false} />
              <div className="absolute left-2 top-2 z-10 rounded bg-white/90 p-1 text-xs shadow">
                拖出连接线即可设置路由 <span style={{ color: SUCCESS }}>success</span>{' '}
                <span style={{ color: FAIL }}>fail</span>
              </div>
            </ReactFlow>
            {state.drawerId && (
              <NodeDrawerPanel onClose={() => update((s) => ({ ...s, drawerId: '' }))}>
                {drawer ? (
                  <NodeDrawer
                    drawer={drawer}
                    nodes={state.nodes}
                    entry={drawer.id === state.entryNodeId}
                    label={label}
                    onChange={(patch) => setNode(drawer.id, patch)}
                    onRoute={(branch, to) => tryRoute(drawer.id, branch, to, false)}
                    onEntry={() => update((s) => ({ ...s, entryNodeId: drawer.id }))}
                    onDelete={() => deleteNode(drawer.id)}
                    onClose={() => update((s) => ({ ...s, drawerId: '' }))}
                  />
                ) : (
                  <p>点击画布里的节点后，这里会显示它的详细配置和当前 success / fail 路由。</p>
                )}
              </NodeDrawerPanel>
            )}
          </div>
        </div>
      </div>
    </section>
  );
}

export function WorkflowEditor() {
  return (
    <ReactFlowProvider>
      <Editor />
    </ReactFlowProvider>
  );
}
