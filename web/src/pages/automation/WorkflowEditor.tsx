import { useEffect, useMemo, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import {
  Background,
  BackgroundVariant,
  Controls,
  Handle,
  MarkerType,
  Position,
  ReactFlow,
  ReactFlowProvider,
  type Connection,
  type Edge,
  type Node,
  type NodeChange,
  type NodeProps,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { bridge } from '../../lib/bridge';
import { usePageStore } from '../../lib/store/store';
import {
  CONTEXT_STRATEGIES,
  contextStrategyLabel,
  executionModeLabel,
  inheritedLabel,
  permissionShortLabel,
  failureText,
} from './automationDisplay';
import { ErrorBanner, FocusPanel, SelectField, Switch, TextField } from './automationUi';
import { workspaceOptions } from './jobEditorRules';
import {
  autoLayout,
  closesLoop,
  newNode,
  removeNode,
  routesOf,
  setRoute,
  type Branch,
  type WorkflowEditorNode,
} from './workflowGraph';
import {
  newWorkflowState,
  saveProblem,
  stateFromWorkflow,
  withInvariants,
  workflowDraft,
  type EditorState,
  type WorkflowGlobals,
} from './workflowEditorRules';

const LOOP_REFUSED = '首版工作流不支持环路，请改为无环路由。';
const SUCCESS = '#10b981';
const FAIL = '#f43f5e';

const NODE_MODES: [string, string][] = [
  ['inherit', '继承配置'],
  ['codex', 'Codex (编写代码)'],
  ['claude', 'Claude (分析推理)'],
  ['gemini', 'Gemini (视觉相关)'],
];
const NODE_PROFILES: [string, string][] = [
  ['inherit', '继承配置'],
  ['standard', '标准权限 (Standard)'],
  ['full-access', '最高权限 (Full Access)'],
  ['read-only', '仅可读 (Read Only)'],
];

interface CanvasNodeData extends Record<string, unknown> {
  node: WorkflowEditorNode;
  index: number;
  entry: boolean;
  selected: boolean;
  globals: WorkflowGlobals;
  openDrawer: (id: string) => void;
}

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

const NODE_TYPES = { editorNode: EditorNodeView };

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
  useEffect(() => {
    let live = true;
    if (!workflowId) return;
    bridge
      .getAutomationWorkflow(workflowId)
      .then((w) => {
        if (!live) return;
        setState(stateFromWorkflow(w));
        setError(null);
        setLoadedFor(workflowId);
      })
      .catch((e: unknown) => live && setError(failureText(e, '加载工作流失败。')));
    return () => {
      live = false;
    };
  }, [workflowId]);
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

  const addNode = () =>
    update((s) => {
      const node = newNode(s.nodes.length);
      return {
        ...s,
        nodes: [...s.nodes, node],
        selectedId: node.id,
        drawerId: '',
        entryNodeId: s.entryNodeId || node.id,
      };
    });

  const deleteNode = (id: string) =>
    update((s) => {
      if (s.nodes.length <= 1) return s;
      const nodes = removeNode(s.nodes, id);
      return {
        ...s,
        nodes,
        entryNodeId: s.entryNodeId === id ? nodes[0].id : s.entryNodeId,
        selectedId: s.selectedId === id ? nodes[0].id : s.selectedId,
        drawerId: s.drawerId === id ? '' : s.drawerId,
      };
    });

  const save = async (run: boolean) => {
    const problem = saveProblem(state, workspaces);
    if (problem) {
      setError(problem);
      return;
    }
    setAction(run ? 'save-run' : 'save');
    try {
      const draft = workflowDraft(state, workspaces) as unknown as Record<string, unknown>;
      const stored = workflowId
        ? await bridge.updateAutomationWorkflow(workflowId, draft)
        : await bridge.createAutomationWorkflow(draft);
      const id = String(stored.id);
      const navState: Record<string, string> = { selectedWorkflowId: id };
      if (run) {
        const created = await bridge.createAutomationWorkflowRun({ workflowId: id });
        navState.selectedWorkflowRunId = String(created.id);
      }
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
  const flowEdges: Edge[] = state.nodes.flatMap((n) =>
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
      <header className="flex items-center gap-2">
        <button
          type="button"
          title="返回工作流中心"
          aria-label="返回工作流中心"
          className="rounded border px-2"
          onClick={() => navigate('/automation/workflows')}
        >
          ←
        </button>
        <div className="flex-1">
          <h1 className="text-lg font-semibold">
            {workflowId ? '编辑工作流画布' : '新建工作流'}
            {workflowId && <span className="ml-2 rounded border px-1 text-xs">{workflowId.slice(0, 8)}</span>}
          </h1>
          <p className="text-xs text-slate-600">拖拽节点排版，直接连出 success / fail 两条路由。</p>
        </div>
        <button
          type="button"
          title="保存当前工作流配置"
          disabled={busy}
          className="rounded border px-3 py-1 text-sm"
          onClick={() => void save(false)}
        >
          保存配置
        </button>
        <button
          type="button"
          title="保存当前工作流并立即启动一次运行"
          disabled={busy}
          className="rounded border bg-sky-700 px-3 py-1 text-sm text-white"
          onClick={() => void save(true)}
        >
          保存并运行
        </button>
      </header>
      <ErrorBanner text={error} />
      <div className="flex min-h-0 flex-1 gap-2">
        {!panelCollapsed && (
          <aside
            aria-label="全局定义"
            className="w-72 shrink-0 overflow-auto rounded border bg-white p-3 text-sm"
          >
            <div className="mb-2 flex items-center">
              <h2 className="flex-1 font-semibold">全局定义</h2>
              <button
                type="button"
                title="折叠全局定义"
                aria-label="折叠全局定义"
                onClick={() => setPanelCollapsed(true)}
              >
                «
              </button>
            </div>
            <TextField
              label="工作流名称"
              placeholder="例如：回归修复与交付验收"
              value={state.globals.name}
              onChange={(v) => setGlobals({ name: v })}
            />
            <SelectField
              label="工作区"
              value={state.globals.workspaceId}
              options={workspaces.map((w) => [w.id, w.name] as const)}
              onChange={(v) => {
                setWorkspaceChosen(true);
                setGlobals({ workspaceId: v });
              }}
            />
            <TextField
              label="简短说明"
              rows={2}
              placeholder="说明这个工作流解决什么问题。"
              value={state.globals.description}
              onChange={(v) => setGlobals({ description: v })}
            />
            <TextField
              label="Cron 表达式"
              mono
              placeholder="0 0/30 * * * *"
              hint="留空表示仅支持手动触发。"
              value={state.globals.cronExpression}
              onChange={(v) => setGlobals({ cronExpression: v })}
            />
            <SelectField
              label="任务交接方式"
              value={state.globals.defaultContextStrategy}
              options={CONTEXT_STRATEGIES}
              note={contextStrategyLabel(state.globals.defaultContextStrategy)}
              onChange={(v) => setGlobals({ defaultContextStrategy: v })}
            />
            <SelectField
              label="统一执行模式"
              value={state.globals.defaultExecutionMode}
              options={['auto', 'codex', 'claude', 'gemini'].map((v) => [v, executionModeLabel(v)] as const)}
              onChange={(v) => setGlobals({ defaultExecutionMode: v })}
            />
            <SelectField
              label="统一权限策略"
              value={state.globals.defaultPermissionProfile}
              options={['standard', 'full-access', 'read-only'].map(
                (v) => [v, permissionShortLabel(v)] as const,
              )}
              onChange={(v) => setGlobals({ defaultPermissionProfile: v })}
            />
            <Switch
              label="启用工作流"
              checked={state.globals.enabled}
              onChange={(on) => setGlobals({ enabled: on })}
            />
            <Switch
              label="完成后发送邮件通知"
              checked={state.globals.emailNotificationEnabled}
              onChange={(on) => setGlobals({ emailNotificationEnabled: on })}
            />
          </aside>
        )}
        <div className="relative flex min-w-0 flex-1 flex-col rounded border bg-white">
          <div className="flex items-center gap-2 border-b p-2">
            <div className="flex-1">
              <h2 className="text-sm font-semibold">Workflow Canvas</h2>
              <p className="text-xs text-slate-600">
                绿色连接 success，红色连接 fail。拖拽节点排版，点击节点后从右侧抽屉编辑属性。
              </p>
            </div>
            {[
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
            ].map(([text, fn, disabled]) => (
              <button
                key={text as string}
                type="button"
                title={text as string}
                aria-label={text as string}
                disabled={disabled as boolean}
                className="rounded border px-2 py-1 text-xs"
                onClick={fn as () => void}
              >
                {text as string}
              </button>
            ))}
          </div>
          <div className="relative min-h-[420px] flex-1">
            <ReactFlow
              nodes={flowNodes}
              edges={flowEdges}
              nodeTypes={NODE_TYPES}
              onConnect={onConnect}
              onNodesChange={onNodesChange}
              onNodeClick={(_, n) => update((s) => ({ ...s, selectedId: n.id }))}
              onPaneClick={() => update((s) => ({ ...s, selectedId: '', drawerId: '' }))}
              minZoom={0.55}
              maxZoom={1.35}
              fitView
              fitViewOptions={{ padding: 0.18 }}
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
              <>
                <button
                  type="button"
                  aria-label="关闭节点属性抽屉"
                  className="absolute inset-0 z-20 bg-black/10"
                  onClick={() => update((s) => ({ ...s, drawerId: '' }))}
                />
                <FocusPanel
                  role="complementary"
                  label="节点属性"
                  focus="input"
                  className="absolute bottom-0 right-0 top-0 z-30 w-[360px] overflow-auto border-l bg-white p-3 text-sm"
                  onEscape={() => update((s) => ({ ...s, drawerId: '' }))}
                >
                  <h2 className="mb-2 font-semibold">节点属性</h2>
                  {drawer ? (
                    <>
                      <div className="mb-2 flex gap-1">
                        <button
                          type="button"
                          className="rounded border px-2 text-xs"
                          onClick={() => update((s) => ({ ...s, entryNodeId: drawer.id }))}
                        >
                          设为入口节点
                        </button>
                        <button
                          type="button"
                          className="rounded border px-2 text-xs"
                          disabled={state.nodes.length <= 1}
                          onClick={() => deleteNode(drawer.id)}
                        >
                          删除当前节点
                        </button>
                        <button
                          type="button"
                          className="rounded border px-2 text-xs"
                          onClick={() => update((s) => ({ ...s, drawerId: '' }))}
                        >
                          关闭节点抽屉
                        </button>
                      </div>
                      <p className="mb-2">
                        当前节点 {drawer.label}
                        {drawer.id === state.entryNodeId && (
                          <span className="ml-1 rounded bg-sky-100 px-1 text-xs">入口节点</span>
                        )}
                      </p>
                      <TextField
                        label="节点标题"
                        value={drawer.label}
                        onChange={(v) => setNode(drawer.id, { label: v })}
                      />
                      <TextField
                        label="任务目标"
                        rows={3}
                        placeholder="描述这个节点需要完成的目标。"
                        value={drawer.goal}
                        onChange={(v) => setNode(drawer.id, { goal: v })}
                      />
                      <TextField
                        label="预期交付结果"
                        rows={3}
                        placeholder="明确写出通过验收时应该交付什么结果。"
                        value={drawer.expectedOutcome}
                        onChange={(v) => setNode(drawer.id, { expectedOutcome: v })}
                      />
                      <SelectField
                        label="执行模式"
                        value={drawer.executionMode}
                        options={NODE_MODES}
                        onChange={(v) => setNode(drawer.id, { executionMode: v })}
                      />
                      <SelectField
                        label="权限策略"
                        value={drawer.permissionProfile}
                        options={NODE_PROFILES}
                        onChange={(v) => setNode(drawer.id, { permissionProfile: v })}
                      />
                      <Switch
                        label="同 CLI 复用原生 Session"
                        checked={drawer.reuseSession}
                        onChange={(on) => setNode(drawer.id, { reuseSession: on })}
                      />
                      <fieldset className="mt-2 rounded border p-2">
                        <legend>执行结果路由</legend>
                        {(['success', 'fail'] as const).map((branch) => {
                          const value = branch === 'success' ? drawer.successNodeId : drawer.failNodeId;
                          return (
                            <SelectField
                              key={branch}
                              label={branch === 'success' ? '成功后去往' : '失败后去往'}
                              value={value}
                              options={[
                                ['', '结束'] as const,
                                ...state.nodes
                                  .filter((n) => n.id !== drawer.id)
                                  .map((n) => [n.id, n.label || n.id] as const),
                              ]}
                              onChange={(v) => tryRoute(drawer.id, branch, v, false)}
                            />
                          );
                        })}
                        <p className="text-xs">
                          success 当前去往：
                          {drawer.successNodeId ? label(drawer.successNodeId) : '(结束工作流)'}
                        </p>
                        <p className="text-xs">
                          fail 当前去往：{drawer.failNodeId ? label(drawer.failNodeId) : '(结束工作流)'}
                        </p>
                      </fieldset>
                    </>
                  ) : (
                    <p>点击画布里的节点后，这里会显示它的详细配置和当前 success / fail 路由。</p>
                  )}
                </FocusPanel>
              </>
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
