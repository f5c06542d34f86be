import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { bridge } from '../../lib/bridge';
import {
  cardTone,
  contextStrategyLabel,
  executionModeLabel,
  formatDateTime,
  formatDuration,
  orderMessages,
  shownText,
  speakerOf,
  type RunMessage,
  failureText,
} from './automationDisplay';
import { Chip, ErrorBanner, FocusPanel, StatusBadge, toneClass } from './automationUi';
import { RunCanvas } from './RunCanvas';
import type { NodeRunRecord, WorkflowRecord, WorkflowRunRecord } from './runCanvasModel';
import {
  drawerEmptyText,
  drawerTitle,
  filterWorkflows,
  latestRunSummary,
  nodeMessages,
  previewRun,
  runsOf,
  sessionCount,
  workflowRunActions,
  type WorkflowListEntry,
} from './workflowsPageRules';

const POLL_MS = 4000;

type LogMessage = RunMessage & { automationRunId?: string | null; workflowNodeId?: string | null };

interface RunDetail {
  run: WorkflowRunRecord;
  workflow?: WorkflowRecord;
  childRuns?: { id: string; requiresAttentionReason?: string | null; statusSummary?: string | null }[];
  conversationSession?: { messages?: LogMessage[] } | null;
}

const SPEAKER_TONES: Record<string, string> = {
  user: 'bg-sky-100 text-sky-800',
  assistant: 'bg-emerald-100 text-emerald-800',
};

export function WorkflowsPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const handed = location.state as { selectedWorkflowId?: string; selectedWorkflowRunId?: string } | null;
  const [workflows, setWorkflows] = useState<WorkflowListEntry[]>([]);
  const [runs, setRuns] = useState<WorkflowRunRecord[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(handed?.selectedWorkflowId ?? null);
  const [runId, setRunId] = useState<string | null>(handed?.selectedWorkflowRunId ?? null);
  const [detail, setDetail] = useState<RunDetail | null>(null);
  const [nodeRunId, setNodeRunId] = useState<string | null>(null);
  const [child, setChild] = useState<{ runId: string; messages?: LogMessage[] } | null>(null);
  const [search, setSearch] = useState('');
  const [listLoading, setListLoading] = useState(true);
  const [detailAnswered, setDetailAnswered] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [pageError, setPageError] = useState<string | null>(null);
  const [drawerHidden, setDrawerHidden] = useState(true);
  const [view, setView] = useState<'shared' | 'node'>('shared');
  const [collapsed, setCollapsed] = useState(false);
  const [loadTick, setLoadTick] = useState(0);
  const detailRequest = useRef(0);

  // Each list that answers replaces its own, so the workflows stay usable while the runs fail.
  const load = useCallback(async () => {
    const [w, r] = await Promise.allSettled([
      bridge.listAutomationWorkflows(),
      bridge.listAutomationWorkflowRuns(null),
    ]);
    if (w.status === 'fulfilled') setWorkflows(w.value as unknown as WorkflowListEntry[]);
    if (r.status === 'fulfilled') setRuns(r.value as unknown as WorkflowRunRecord[]);
    const failed = [w, r].find((x) => x.status === 'rejected');
    setPageError(failed ? failureText((failed as PromiseRejectedResult).reason, '加载工作流失败。') : null);
    setListLoading(false);
    setLoadTick((n) => n + 1);
  }, []);

  useEffect(() => {
    const first = setTimeout(() => void load(), 0);
    const timer = setInterval(() => void load(), POLL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(timer);
    };
  }, [load]);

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
  useEffect(() => {
    const request = ++detailRequest.current;
    if (!shownRunId) return;
    bridge
      .getAutomationWorkflowRunDetail(shownRunId)
      .then((d) => {
        if (request === detailRequest.current) setDetail(d as unknown as RunDetail);
      })
      .catch(() => {
        if (request === detailRequest.current) setDetail(null);
      })
      .finally(() => {
        if (request === detailRequest.current) setDetailAnswered(shownRunId);
      });
  }, [shownRunId, loadTick]);
  const detailLoading = shownRunId !== null && detailAnswered !== shownRunId;

  const run = (detail && detail.run.id === shownRunId ? detail.run : null) ?? listedRun;
  const drawn = (detail && detail.run.id === shownRunId ? detail.workflow : null) ?? workflow;
  const nodeRun: NodeRunRecord | null = run?.nodeRuns?.find((n) => n.id === nodeRunId) ?? null;
  if (nodeRunId && run && !nodeRun) setNodeRunId(null);

  const childRunId = nodeRun?.automationRunId ?? null;
  const runUpdated = run?.updatedAt ?? '';
  useEffect(() => {
    if (!childRunId) return;
    let live = true;
    bridge
      .getAutomationRunDetail(childRunId)
      .then((d) => {
        const session = (d as { conversationSession?: { messages?: LogMessage[] } }).conversationSession;
        if (live) setChild({ runId: childRunId, messages: session?.messages ?? [] });
      })
      .catch(() => live && setChild({ runId: childRunId }));
    return () => {
      live = false;
    };
  }, [childRunId, shownRunId, runUpdated]);
  const childFor = child && child.runId === childRunId ? child : null;
  const childLoading = childRunId !== null && childFor === null;

  const selectNodeRun = (id: string | null) => {
    setNodeRunId(id);
    if (id) {
      setView('node');
      setDrawerHidden(false);
    } else setView('shared');
  };

  const act = async (key: string, action: () => Promise<unknown>) => {
    setBusy(key);
    try {
      await action();
    } catch (e) {
      setPageError(failureText(e, '操作失败。'));
    } finally {
      setBusy(null);
      await load();
    }
  };

  const startRun = (w: WorkflowListEntry) =>
    act(`wf-run-${w.id}`, async () => {
      const created = await bridge.createAutomationWorkflowRun({ workflowId: w.id });
      setSelectedId(w.id);
      setRunId(String(created.id));
    });
  const deleteWorkflow = (w: WorkflowListEntry) => {
    if (!window.confirm('确认删除这个工作流吗？')) return;
    void act(`wf-delete-${w.id}`, () => bridge.deleteAutomationWorkflow(w.id));
  };
  const runAction = (a: 'resume' | 'cancel' | 'delete', r: WorkflowRunRecord) => {
    if (a === 'resume') return void act(`wf-resume-${r.id}`, () => bridge.resumeAutomationWorkflowRun(r.id));
    if (a === 'cancel') return void act(`wf-cancel-${r.id}`, () => bridge.cancelAutomationWorkflowRun(r.id));
    if (!window.confirm('确认删除这条运行记录吗？')) return;
    void act(`wf-run-delete-${r.id}`, () => bridge.deleteAutomationWorkflowRun(r.id));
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
        <aside aria-label="工作流" className="flex w-[320px] shrink-0 flex-col gap-2 overflow-auto">
          <div className="flex items-center gap-2">
            <div className="flex-1">
              <h1 className="text-base font-semibold">工作流</h1>
              <p className="text-xs text-slate-600">组合多个任务形成自动化链路</p>
            </div>
            <button
              type="button"
              title="折叠工作流列表"
              aria-label="折叠工作流列表"
              onClick={() => setCollapsed(true)}
            >
              «
            </button>
          </div>
          <button
            type="button"
            disabled={anyBusy}
            className="rounded border bg-sky-700 px-3 py-1 text-sm text-white"
            onClick={() => navigate('/automation/workflows/new')}
          >
            新建工作流
          </button>
          <input
            aria-label="搜索工作流"
            className="rounded border px-2 py-1 text-sm"
            placeholder="搜索工作流名称..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {listLoading ? (
            <p className="text-sm">正在加载...</p>
          ) : filtered.length === 0 ? (
            <p className="text-sm">没有找到匹配的工作流</p>
          ) : (
            filtered.map((w) => {
              const firstRun = runs.find((r) => r.workflowId === w.id);
              const isSelected = w.id === workflow?.id;
              return (
                <button
                  key={w.id}
                  type="button"
                  aria-pressed={isSelected}
                  data-workflow-card={w.id}
                  className={`rounded border p-2 text-left text-sm ${toneClass(cardTone(firstRun?.status, true))} ${isSelected ? 'border-slate-700' : ''}`}
                  onClick={() => {
                    setSelectedId(w.id);
                    setRunId(null);
                    setNodeRunId(null);
                  }}
                >
                  <strong className="block truncate">{w.name}</strong>
                  <span className="block text-xs text-slate-600">{w.projectName}</span>
                  <span className="mt-1 flex gap-1 text-xs">
                    <Chip>{(w.nodes ?? []).length} 节点</Chip>
                    <Chip>{executionModeLabel(w.defaultExecutionMode)}</Chip>
                    {w.cronExpression?.trim() && <Chip>Cron</Chip>}
                  </span>
                </button>
              );
            })
          )}
        </aside>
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
            <header className="flex items-center gap-2 rounded border bg-white p-2">
              <button
                type="button"
                title={toggleLabel}
                aria-label={toggleLabel}
                onClick={() => setCollapsed(!collapsed)}
              >
                {collapsed ? '»' : '«'}
              </button>
              <div className="min-w-0 flex-1">
                <h2 className="truncate text-base font-semibold">{workflow.name}</h2>
                <p className="truncate text-xs text-slate-600">{workflow.description || '暂无描述'}</p>
              </div>
              <button
                type="button"
                disabled={anyBusy}
                className="rounded border px-2 py-1 text-sm"
                onClick={() => void startRun(workflow)}
              >
                运行工作流
              </button>
              <button
                type="button"
                className="rounded border px-2 py-1 text-sm"
                onClick={() => navigate(`/automation/workflows/${workflow.id}`)}
              >
                配置
              </button>
              <button
                type="button"
                className="rounded border px-2 py-1 text-sm"
                onClick={() => deleteWorkflow(workflow)}
              >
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
                <dd>{contextStrategyLabel(workflow.defaultContextStrategy as string | undefined)}</dd>
              </div>
              <div>
                <dt className="text-slate-500">统一执行模式</dt>
                <dd>{executionModeLabel(workflow.defaultExecutionMode)}</dd>
              </div>
            </dl>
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
                      <FocusPanel
                        role="complementary"
                        label="Execution Log"
                        focus="button"
                        className="absolute bottom-0 right-0 top-0 z-30 flex w-[380px] flex-col gap-2 overflow-auto border-l bg-white p-3 text-xs"
                        onEscape={() => setDrawerHidden(true)}
                      >
                        <div className="flex items-center gap-2">
                          <div className="flex-1">
                            <h3 className="font-semibold">Execution Log</h3>
                            <p>{drawerTitle(nodeRun, view)}</p>
                          </div>
                          <button
                            type="button"
                            aria-label="关闭日志抽屉"
                            onClick={() => setDrawerHidden(true)}
                          >
                            ×
                          </button>
                        </div>
                        <div className="flex items-center gap-1">
                          <button
                            type="button"
                            aria-pressed={view === 'shared'}
                            className="rounded border px-2"
                            onClick={() => setView('shared')}
                          >
                            共享上下文
                          </button>
                          {nodeRun && (
                            <button
                              type="button"
                              aria-pressed={view === 'node'}
                              className="rounded border px-2"
                              onClick={() => setView('node')}
                            >
                              {nodeRun.automationRunId ? '节点执行日志' : '节点上下文片段'}
                            </button>
                          )}
                          <span className="flex-1" />
                          <span>{ordered.length}</span>
                          {run.status === 'paused' && (
                            <button
                              type="button"
                              className="rounded border px-2"
                              onClick={() => runAction('resume', run)}
                            >
                              继续执行
                            </button>
                          )}
                        </div>
                        {reason && <p className="rounded bg-amber-50 p-2 text-amber-900">{reason}</p>}
                        {ordered.length === 0 ? (
                          <p>{drawerEmptyText(nodeRun, view, childLoading, detailLoading)}</p>
                        ) : (
                          ordered.map((m) => (
                            <div key={m.id} className="rounded border p-2">
                              <div className="mb-1 flex items-center gap-2">
                                <span
                                  className={`rounded px-1 ${SPEAKER_TONES[m.role] ?? 'bg-slate-100 text-slate-700'}`}
                                >
                                  {speakerOf(m)}
                                </span>
                                <span>{formatDateTime(m.timestamp)}</span>
                              </div>
                              <pre className="whitespace-pre-wrap break-words font-mono">{shownText(m)}</pre>
                            </div>
                          ))
                        )}
                      </FocusPanel>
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
