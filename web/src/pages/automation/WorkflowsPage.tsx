import { useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { usePolling } from '../../lib/requests/polling';
import {
  automationWorkflowsOf,
  workflowChildFor,
  workflowRunShownOf,
} from '../../lib/store/automation/selectors';
import { pageStore, usePageStore } from '../../lib/store/store';
import { formatDuration, orderMessages, shownText } from './automationDisplay';
import { ErrorBanner, StatusBadge } from './automationUi';
import { ExecutionLog } from './ExecutionLog';
import { WorkflowList } from './WorkflowList';
import { WorkflowSummary } from './WorkflowSummary';
import { RunCanvas } from './RunCanvas';
import type { NodeRunRecord, WorkflowRunRecord } from './runCanvasModel';
import {
  filterWorkflows,
  nodeMessages,
  previewRun,
  runsOf,
  sessionCount,
  workflowRunActions,
  type WorkflowAction,
  type WorkflowListEntry,
} from './workflowsPageRules';

const POLL_MS = 4000;

const automation = () => pageStore.store.getState();

export function WorkflowsPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const handed = location.state as { selectedWorkflowId?: string; selectedWorkflowRunId?: string } | null;
  const {
    workflows,
    runs,
    loading: listLoading,
    tick: loadTick,
    busy,
    error: pageError,
  } = usePageStore(automationWorkflowsOf);
  const [selectedId, setSelectedId] = useState<string | null>(handed?.selectedWorkflowId ?? null);
  const [runId, setRunId] = useState<string | null>(handed?.selectedWorkflowRunId ?? null);
  const [nodeRunId, setNodeRunId] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [drawerHidden, setDrawerHidden] = useState(true);
  const [view, setView] = useState<'shared' | 'node'>('shared');
  const [collapsed, setCollapsed] = useState(false);

  // The page starts afresh each time it is opened.
  useEffect(() => () => automation().leaveAutomationWorkflows(), []);
  usePolling(automation().loadAutomationWorkflows, POLL_MS);

  const filtered = filterWorkflows(workflows, search);
  const workflow = filtered.find((w) => w.id === selectedId) ?? filtered[0] ?? null;
  if (workflow && workflow.id !== selectedId) setSelectedId(workflow.id);
  const workflowRuns = workflow ? runsOf(runs, workflow.id) : [];
  const listedRun = workflowRuns.find((r) => r.id === runId) ?? workflowRuns[0] ?? null;
  if (!listLoading && (listedRun?.id ?? null) !== runId) setRunId(listedRun?.id ?? null);
  if (!workflow && (runId !== null || nodeRunId !== null) && !listLoading) {
    setRunId(null);
    setNodeRunId(null);
  }

  const shownRunId = listedRun?.id ?? null;
  const { detail, answeredFor: detailAnswered } = usePageStore(workflowRunShownOf);
  useEffect(() => void automation().loadWorkflowRunDetail(shownRunId), [shownRunId, loadTick]);
  const detailLoading = shownRunId !== null && detailAnswered !== shownRunId;

  const run = (detail && detail.run.id === shownRunId ? detail.run : null) ?? listedRun;
  const drawn = (detail && detail.run.id === shownRunId ? detail.workflow : null) ?? workflow;
  const nodeRun: NodeRunRecord | null = run?.nodeRuns?.find((n) => n.id === nodeRunId) ?? null;
  if (nodeRunId && run && !nodeRun) setNodeRunId(null);

  const childRunId = nodeRun?.automationRunId ?? null;
  const runUpdated = run?.updatedAt ?? '';
  const childRefresh = `${shownRunId}|${runUpdated}`;
  useEffect(() => void automation().loadWorkflowChildRun(childRunId), [childRunId, childRefresh]);
  const childFor = usePageStore(workflowChildFor(childRunId));
  const childLoading = childRunId !== null && childFor === null;

  const selectNodeRun = (id: string | null) => {
    setNodeRunId(id);
    if (id) {
      setView('node');
      setDrawerHidden(false);
    } else setView('shared');
  };

  const startRun = (w: WorkflowListEntry) =>
    automation().startWorkflowRun(w.id, (created) => {
      setSelectedId(w.id);
      setRunId(created);
    });
  const deleteWorkflow = (w: WorkflowListEntry) => {
    if (!window.confirm('确认删除这个工作流吗？')) return;
    void automation().deleteWorkflow(w.id);
  };
  const runAction = (a: WorkflowAction, r: WorkflowRunRecord) => {
    if (a === 'delete' && !window.confirm('确认删除这条运行记录吗？')) return;
    void automation().controlWorkflowRun(a, r.id);
  };
  const ACTION_LABELS = { resume: '继续执行', cancel: '取消运行', delete: '删除记录' };

  const shared = detail?.conversationSession?.messages ?? [];
  const messages =
    view === 'node' && nodeRun ? nodeMessages(nodeRun, shared, childFor?.messages ?? null) : [...shared];
  const ordered = orderMessages(messages).filter((m) => shownText(m) !== '');
  const reason = (() => {
    if (view !== 'node' || nodeRun?.status !== 'paused' || !run) return null;
    const childOf = (id: string | null | undefined) => detail?.childRuns?.find((c) => c.id === id);
    const own = childOf(nodeRun.automationRunId);
    const currentRun = run.nodeRuns?.find((n) => n.nodeId === run.currentNodeId);
    const cur = childOf(currentRun?.automationRunId);
    return (
      own?.requiresAttentionReason ||
      own?.statusSummary ||
      cur?.requiresAttentionReason ||
      cur?.statusSummary ||
      run.statusSummary ||
      null
    );
  })();
  const anyBusy = busy !== null;
  const newest = workflowRuns[0];
  const toggleLabel = collapsed ? '展开工作流列表' : '折叠工作流列表';

  return (
    <section className="flex h-full gap-3 overflow-hidden bg-slate-50 p-3" data-route-frame="workflows">
      {!collapsed && (
        <WorkflowList
          filtered={filtered}
          runs={runs}
          selectedId={workflow?.id ?? null}
          search={search}
          onSearch={setSearch}
          loading={listLoading}
          busy={anyBusy}
          onSelect={(id) => {
            setSelectedId(id);
            setRunId(null);
            setNodeRunId(null);
          }}
          onCreate={() => navigate('/automation/workflows/new')}
          onCollapse={() => setCollapsed(true)}
        />
      )}
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        {!workflow ? (
          <div className="m-auto text-center">
            <h2 className="text-base font-semibold">未选择工作流</h2>
            <p className="text-sm text-slate-600">请从左侧列表中选择一个工作流查看详情和运行记录</p>
            {collapsed && (
              <button
                type="button"
                title={toggleLabel}
                aria-label={toggleLabel}
                onClick={() => setCollapsed(false)}
              >
                »
              </button>
            )}
          </div>
        ) : (
          <>
            <WorkflowSummary
              workflow={workflow}
              newest={newest}
              collapsed={collapsed}
              toggleLabel={toggleLabel}
              busy={anyBusy}
              onToggleList={() => setCollapsed(!collapsed)}
              onRun={() => void startRun(workflow)}
              onConfigure={() => navigate(`/automation/workflows/${workflow.id}`)}
              onDelete={() => deleteWorkflow(workflow)}
            />
            {run && drawn ? (
              <div className="relative flex min-h-0 flex-1 flex-col rounded border bg-white">
                <div className="flex flex-wrap items-center gap-2 border-b p-2 text-xs">
                  <strong>执行追踪</strong>
                  <span>耗时 {formatDuration(run.startedAt, run.completedAt)}</span>
                  <span>会话 {sessionCount(run)}</span>
                  <span className="min-w-0 flex-1 truncate">{run.statusSummary || '等待执行结果。'}</span>
                  <button
                    type="button"
                    title={drawerHidden ? '展开日志侧栏' : '收起日志侧栏'}
                    aria-label={drawerHidden ? '展开日志侧栏' : '收起日志侧栏'}
                    onClick={() => setDrawerHidden(!drawerHidden)}
                  >
                    ☰
                  </button>
                  {workflowRunActions(run.status).map((a) => (
                    <button
                      key={a}
                      type="button"
                      className="rounded border px-2"
                      disabled={busy === `wf-${a === 'delete' ? 'run-delete' : a}-${run.id}`}
                      onClick={() => runAction(a, run)}
                    >
                      {ACTION_LABELS[a]}
                    </button>
                  ))}
                </div>
                <div className="relative min-h-0 flex-1">
                  <RunCanvas
                    workflow={drawn}
                    run={run}
                    selectedNodeRunId={nodeRunId}
                    onSelect={selectNodeRun}
                  />
                  {!drawerHidden && (
                    <>
                      <button
                        type="button"
                        aria-label="关闭日志抽屉"
                        className="absolute inset-0 z-20 bg-black/10"
                        onClick={() => setDrawerHidden(true)}
                      />
                      <ExecutionLog
                        nodeRun={nodeRun}
                        view={view}
                        onView={setView}
                        ordered={ordered}
                        reason={reason}
                        paused={run.status === 'paused'}
                        childLoading={childLoading}
                        detailLoading={detailLoading}
                        onResume={() => runAction('resume', run)}
                        onClose={() => setDrawerHidden(true)}
                      />
                    </>
                  )}
                </div>
              </div>
            ) : (
              <div className="flex min-h-0 flex-1 flex-col rounded border bg-white">
                <div className="flex items-center gap-2 border-b p-2 text-sm">
                  <StatusBadge status="queued" />
                  <strong>未执行预览</strong>
                </div>
                <p className="px-2 pt-1 text-xs text-slate-600">
                  当前工作流还没有执行记录，画布展示的是节点未执行状态，方便先检查结构与节点详情。
                </p>
                <p className="mx-2 my-1 rounded bg-slate-50 p-1 text-xs">
                  当前为未执行预览态，节点会以未执行状态展示。
                </p>
                <div className="min-h-0 flex-1">
                  <RunCanvas
                    workflow={workflow}
                    run={previewRun(workflow)}
                    selectedNodeRunId={null}
                    onSelect={() => {}}
                  />
                </div>
              </div>
            )}
          </>
        )}
      </div>
      {pageError && (
        <div className="fixed bottom-3 right-3 z-50 max-w-md">
          <ErrorBanner text={pageError} />
        </div>
      )}
    </section>
  );
}
