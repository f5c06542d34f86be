import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { bridge } from '../../lib/bridge';
import {
  cardTone,
  decisionLabel,
  executionModeLabel,
  formatDateTime,
  isActiveStatus,
  logText,
  failureText,
} from './automationDisplay';
import {
  CONTROL_LABELS,
  counters,
  elapsed,
  exportFileName,
  filterJobs,
  isFinished,
  mergeStreamChunk,
  newestRunOf,
  pageCount,
  pageOf,
  runControls,
  verdictParts,
  JOBS_PER_PAGE,
  type JobRecord,
  type LiveMessage,
  type RunView,
  type StreamChunk,
} from './automationCenterRules';
import {
  Chip,
  Dialog,
  ErrorBanner,
  LogPanel,
  NoticeBanner,
  StatusBadge,
  toneClass,
  ConfirmActions,
} from './automationUi';

const LIST_POLL_MS = 4000;
const DETAIL_POLL_MS = 2500;
const NOTICE_MS = 3500;

interface RunDetail {
  run: RunView & { terminalTabId?: string | null };
  goal?: string;
  expectedOutcome?: string;
  ruleConfig?: JobRecord['ruleConfig'];
  conversationSession?: { messages?: LiveMessage[] } | null;
}

export function AutomationCenter() {
  const navigate = useNavigate();
  const location = useLocation();
  const wanted = (location.state as { selectedJobId?: string } | null)?.selectedJobId ?? null;
  const [jobs, setJobs] = useState<JobRecord[]>([]);
  const [runs, setRuns] = useState<RunView[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [detail, setDetail] = useState<RunDetail | null>(null);
  const [messages, setMessages] = useState<LiveMessage[]>([]);
  const [listLoading, setListLoading] = useState(true);
  const [detailLoading, setDetailLoading] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [pageError, setPageError] = useState<string | null>(null);
  const [detailError, setDetailError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [deletingJob, setDeletingJob] = useState<JobRecord | null>(null);
  const [deletingRun, setDeletingRun] = useState<RunView | null>(null);
  const [verdictOpen, setVerdictOpen] = useState(false);
  const [wantedTaken, setWantedTaken] = useState(false);
  const returnFocus = useRef<HTMLElement | null>(null);

  // Each list that answers replaces its own, so the jobs stay usable while the run records fail.
  const load = useCallback(async () => {
    const [j, r] = await Promise.allSettled([
      bridge.listAutomationJobs(),
      bridge.listAutomationJobRuns(null),
    ]);
    if (j.status === 'fulfilled') setJobs(j.value as unknown as JobRecord[]);
    if (r.status === 'fulfilled') setRuns(r.value as unknown as RunView[]);
    const failed = [j, r].find((x) => x.status === 'rejected');
    setPageError(
      failed ? failureText((failed as PromiseRejectedResult).reason, '加载自动化任务失败。') : null,
    );
    setListLoading(false);
  }, []);

  useEffect(() => {
    const first = setTimeout(() => void load(), 0);
    const timer = setInterval(() => void load(), LIST_POLL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(timer);
    };
  }, [load]);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const filtered = useMemo(() => filterJobs(jobs, search), [jobs, search]);
  const pages = pageCount(filtered.length);
  const shownPage = Math.min(page, pages);
  const pageJobs = pageOf(filtered, shownPage);

  // Selection: the job handed over by the editor once, else keep a matching choice.
  let selection = selected;
  if (wanted && !wantedTaken && filtered.some((j) => j.id === wanted)) {
    selection = wanted;
    setWantedTaken(true);
    setSelected(wanted);
  } else if (filtered.length === 0) selection = null;
  else if (!selection || !filtered.some((j) => j.id === selection))
    selection = (pageJobs[0] ?? filtered[0]).id;
  if (selection !== selected) setSelected(selection);
  const selectedIndex = filtered.findIndex((j) => j.id === selection);
  const selectionPage = selectedIndex >= 0 ? Math.floor(selectedIndex / JOBS_PER_PAGE) + 1 : shownPage;
  if (selectionPage !== page && selectedIndex >= 0) setPage(selectionPage);

  const job = filtered.find((j) => j.id === selection) ?? null;
  const newest = job ? newestRunOf(runs, job.id) : undefined;
  const newestId = newest?.id ?? null;
  const detailFor = detail && detail.run.id === newestId ? detail : null;

  const latestRequest = useRef<string | null>(null);
  const [seenNewest, setSeenNewest] = useState<string | null>(null);
  if (seenNewest !== newestId) {
    setSeenNewest(newestId);
    setVerdictOpen(false);
    if (!newestId) {
      setDetail(null);
      setMessages([]);
      setDetailError(null);
      setDetailLoading(false);
    } else setDetailLoading(true);
  }

  useEffect(() => {
    latestRequest.current = newestId;
    if (!newestId) return;
    let live = true;
    bridge
      .getAutomationRunDetail(newestId)
      .then((d) => {
        if (!live || latestRequest.current !== newestId) return;
        const next = d as unknown as RunDetail;
        setDetail(next);
        setMessages(next.conversationSession?.messages ?? []);
        setDetailError(null);
      })
      .catch((e: unknown) => {
        if (!live || latestRequest.current !== newestId) return;
        setDetailError(failureText(e, '加载运行详情失败。'));
        setDetail(null);
      })
      .finally(() => {
        if (live && latestRequest.current === newestId) setDetailLoading(false);
      });
    return () => {
      live = false;
    };
  }, [newestId]);

  const activeDetail = detailFor && isActiveStatus(detailFor.run.status) ? detailFor.run.id : null;
  useEffect(() => {
    if (!activeDetail) return;
    const timer = setInterval(() => {
      bridge
        .getAutomationRunDetail(activeDetail)
        .then((d) => {
          if (latestRequest.current !== activeDetail) return;
          setDetail(d as unknown as RunDetail);
          setDetailError(null);
        })
        .catch((e: unknown) => {
          if (latestRequest.current !== activeDetail) return;
          setDetailError(failureText(e, '加载运行详情失败。'));
          setDetail(null);
        });
    }, DETAIL_POLL_MS);
    return () => clearInterval(timer);
  }, [activeDetail]);

  const tabId = detailFor?.run.terminalTabId ?? null;
  useEffect(() => {
    if (!tabId) return;
    let stop: (() => void) | null = null;
    let gone = false;
    void bridge
      .onStream((event) => {
        const e = event as unknown as StreamChunk;
        if (e.terminalTabId === tabId) setMessages((list) => mergeStreamChunk(list, e));
      })
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      });
    return () => {
      gone = true;
      stop?.();
    };
  }, [tabId]);

  const act = async (key: string, action: () => Promise<unknown>) => {
    setBusy(key);
    try {
      await action();
      await load();
    } catch (e) {
      setPageError(failureText(e, '操作失败。'));
    } finally {
      setBusy(null);
    }
  };

  const runJob = (j: JobRecord) =>
    act(`run-${j.id}`, async () => {
      setNotice(null);
      await bridge.createAutomationRunFromJob({ jobId: j.id });
      setSelected(j.id);
    });

  const control = (c: keyof typeof CONTROL_LABELS, run: RunView) =>
    act(`${c}-${run.id}`, () => {
      if (c === 'pause') return bridge.pauseAutomationRun(run.id);
      if (c === 'resume') return bridge.resumeAutomationRun(run.id);
      if (c === 'cancel') return bridge.cancelAutomationRun(run.id);
      return bridge.restartAutomationRun(run.id);
    });

  const openDialog = (fn: () => void) => {
    returnFocus.current = document.activeElement as HTMLElement | null;
    fn();
  };
  const closeDialogs = () => {
    setDeletingJob(null);
    setDeletingRun(null);
    requestAnimationFrame(() => returnFocus.current?.focus());
  };

  const deleteJob = (j: JobRecord) =>
    act(`delete-job-${j.id}`, async () => {
      setNotice(null);
      await bridge.deleteAutomationJob(j.id);
      if (selection === j.id) {
        setSelected(null);
        setDetail(null);
      }
      closeDialogs();
    });

  const deleteRun = (r: RunView) =>
    act(`delete-run-${r.id}`, async () => {
      setNotice(null);
      await bridge.deleteAutomationRun(r.id);
      setDetail(null);
      closeDialogs();
    });

  const exportLog = async () => {
    if (!newest) return;
    const name = exportFileName(job?.name, newest.jobName, newest.id);
    const text = logText(messages) || '当前没有可导出的执行日志。';
    try {
      const answer = await bridge.saveTextToDownloads(name, text);
      setNotice(
        String(answer).startsWith('browser-download:')
          ? `日志已开始下载：${name}`
          : `日志已保存到：${answer}`,
      );
    } catch (e) {
      setPageError(failureText(e, '操作失败。'));
    }
  };

  const count = counters(runs);
  const verdict = verdictParts(detailFor?.run.validationResult ?? newest?.validationResult);
  const rules = detailFor?.ruleConfig ?? job?.ruleConfig ?? null;
  const selectJob = (id: string) => setSelected(id);
  const cron = (j: JobRecord) => Boolean(j.cronExpression?.trim());

  return (
    <section
      className="flex h-full flex-col gap-3 overflow-auto bg-slate-50 p-4"
      data-route-frame="automation"
    >
      <header className="flex items-center gap-2">
        <div className="flex-1">
          <h1 className="text-lg font-semibold">自动化任务</h1>
          <p className="text-xs text-slate-600">左侧选择任务，右侧直接查看最近一次运行的概览与执行日志。</p>
        </div>
        <button
          type="button"
          title="刷新状态"
          aria-label="刷新状态"
          onClick={() => void load()}
          className="rounded border px-2 py-1"
        >
          ↻
        </button>
        <button
          type="button"
          title="新建任务"
          aria-label="新建任务"
          onClick={() => navigate('/automation/jobs/new')}
          className="rounded border bg-sky-700 px-3 py-1 text-sm text-white"
        >
          新建任务
        </button>
      </header>
      <ErrorBanner text={pageError} />
      <NoticeBanner text={notice} />
      <div className="flex min-h-0 flex-1 gap-3">
        <aside aria-label="任务列表" className="flex w-[360px] shrink-0 flex-col gap-2">
          <div className="flex items-center gap-1">
            <h2 className="flex-1 text-sm font-semibold">任务列表</h2>
            <Chip>任务 {jobs.length}</Chip>
            <Chip>运行中 {count.running}</Chip>
            <Chip>需关注 {count.attention}</Chip>
          </div>
          <input
            aria-label="搜索任务"
            className="rounded border px-2 py-1 text-sm"
            placeholder="搜索任务名称、目标..."
            value={search}
            onChange={(e) => {
              setSearch(e.target.value);
              setPage(1);
            }}
          />
          <div className="flex flex-col gap-2">
            {listLoading ? (
              <p className="text-sm">正在加载任务...</p>
            ) : filtered.length === 0 ? (
              <p className="text-sm">当前没有匹配的自动化任务。</p>
            ) : (
              pageJobs.map((j) => {
                const run = newestRunOf(runs, j.id);
                const isSelected = j.id === selection;
                return (
                  // A card, not a button: it holds the run, configure and delete buttons.
                  <article
                    key={j.id}
                    tabIndex={0}
                    aria-current={isSelected ? 'true' : undefined}
                    aria-label={j.name || j.id}
                    data-job-card={j.id}
                    className={`rounded border p-2 text-sm ${toneClass(cardTone(run?.displayStatus))} ${isSelected ? 'border-slate-700 shadow' : ''}`}
                    onClick={() => selectJob(j.id)}
                    onKeyDown={(e) => {
                      if (e.target !== e.currentTarget) return;
                      if (e.key === 'Enter' || e.key === ' ') {
                        e.preventDefault();
                        selectJob(j.id);
                      }
                    }}
                  >
                    <div className="flex items-center gap-2">
                      <strong className="flex-1 truncate">{j.name}</strong>
                      <Chip>{executionModeLabel(j.defaultExecutionMode)}</Chip>
                      <button
                        type="button"
                        title={`删除任务 ${j.name}`}
                        aria-label={`删除任务 ${j.name}`}
                        onClick={(e) => {
                          e.stopPropagation();
                          openDialog(() => setDeletingJob(j));
                        }}
                      >
                        ×
                      </button>
                    </div>
                    <div className="text-xs text-slate-600">{j.projectName}</div>
                    <div className="flex items-center gap-2 text-xs">
                      <span>{cron(j) ? 'Cron 定时' : '手动触发'}</span>
                      <span>{formatDateTime(run?.createdAt)}</span>
                      <span className="flex-1" />
                      <button
                        type="button"
                        title={`运行任务 ${j.name}`}
                        aria-label={`运行任务 ${j.name}`}
                        disabled={busy === `run-${j.id}`}
                        onClick={(e) => {
                          e.stopPropagation();
                          void runJob(j);
                        }}
                      >
                        ▶
                      </button>
                      <button
                        type="button"
                        title={`配置任务 ${j.name}`}
                        aria-label={`配置任务 ${j.name}`}
                        onClick={(e) => {
                          e.stopPropagation();
                          navigate(`/automation/jobs/${j.id}`);
                        }}
                      >
                        ⚙
                      </button>
                    </div>
                  </article>
                );
              })
            )}
          </div>
          <footer className="flex items-center gap-2 text-xs">
            <span className="flex-1">
              第 {shownPage} / {pages} 页
            </span>
            <button
              type="button"
              disabled={shownPage <= 1}
              onClick={() => {
                const next = Math.max(1, shownPage - 1);
                setPage(next);
                const firstJob = pageOf(filtered, next)[0];
                if (firstJob) setSelected(firstJob.id);
              }}
            >
              上一页
            </button>
            <button
              type="button"
              disabled={shownPage >= pages}
              onClick={() => {
                const next = Math.min(pages, shownPage + 1);
                setPage(next);
                const firstJob = pageOf(filtered, next)[0];
                if (firstJob) setSelected(firstJob.id);
              }}
            >
              下一页
            </button>
          </footer>
        </aside>

        <div className="flex min-w-0 flex-1 flex-col gap-3">
          {!job ? (
            <p className="text-sm">先从左侧选择一个任务，右侧会显示该任务最近一次运行的执行日志。</p>
          ) : !newest ? (
            <div className="rounded border bg-white p-3">
              <div className="flex items-center gap-2">
                <h2 className="flex-1 text-base font-semibold">{job.name}</h2>
                <Chip>{executionModeLabel(job.defaultExecutionMode)}</Chip>
              </div>
              <p className="text-sm">{job.description || job.goal}</p>
              <div className="my-2 flex gap-2">
                <button
                  type="button"
                  className="rounded border px-2"
                  onClick={() => navigate(`/automation/jobs/${job.id}`)}
                >
                  编辑任务
                </button>
                <button
                  type="button"
                  className="rounded border px-2"
                  onClick={() => openDialog(() => setDeletingJob(job))}
                >
                  删除任务
                </button>
                <button
                  type="button"
                  className="rounded border px-2"
                  disabled={busy === `run-${job.id}`}
                  onClick={() => void runJob(job)}
                >
                  立即运行
                </button>
              </div>
              <p className="text-sm text-slate-600">
                该任务还没有运行记录。点击右上角运行按钮后，这里会直接显示完整执行日志。
              </p>
            </div>
          ) : (
            <>
              <div className="rounded border bg-white p-3">
                <div className="flex items-center gap-2">
                  <h2 className="flex-1 text-base font-semibold">{job.name}</h2>
                  <StatusBadge status={newest.displayStatus ?? newest.status} />
                </div>
                <dl className="my-2 grid grid-cols-4 gap-2 text-xs">
                  {[
                    ['工作区', job.projectName ?? ''],
                    ['模型', executionModeLabel(job.defaultExecutionMode)],
                    ['触发', `${newest.triggerSource || 'manual'} (${cron(job) ? 'Cron' : '手动'})`],
                    ['耗时', elapsed(newest)],
                    ['开始于', formatDateTime(newest.startedAt ?? newest.scheduledStartAt)],
                    ...(rules
                      ? [
                          ['轮次上限', String(rules.maxRoundsPerGoal ?? '')],
                          ['连续失败上限', String(rules.maxConsecutiveFailures ?? '')],
                        ]
                      : []),
                    ...(detailFor?.run.validationResult?.decision || newest.validationResult?.decision
                      ? [
                          [
                            '最近验收',
                            decisionLabel(
                              (detailFor?.run.validationResult ?? newest.validationResult)?.decision ?? null,
                            ),
                          ],
                        ]
                      : []),
                  ].map(([k, v]) => (
                    <div key={k}>
                      <dt className="text-slate-500">{k}</dt>
                      <dd>{v}</dd>
                    </div>
                  ))}
                </dl>
                <div className="flex flex-wrap gap-2">
                  <button
                    type="button"
                    className="rounded border px-2"
                    disabled={busy === `run-${job.id}`}
                    onClick={() => void runJob(job)}
                  >
                    启动新运行
                  </button>
                  <button
                    type="button"
                    className="rounded border px-2"
                    onClick={() => navigate(`/automation/jobs/${job.id}`)}
                  >
                    配置
                  </button>
                  {runControls(newest.status).map((c) => (
                    <button
                      key={c}
                      type="button"
                      className="rounded border px-2"
                      disabled={busy === `${c}-${newest.id}`}
                      onClick={() => void control(c, newest)}
                    >
                      {CONTROL_LABELS[c]}
                    </button>
                  ))}
                </div>
                <div className="mt-2 grid grid-cols-2 gap-2 text-xs">
                  {[
                    ['任务目标', detailFor?.goal ?? job.goal ?? ''],
                    ['期望结果', detailFor?.expectedOutcome ?? job.expectedOutcome ?? ''],
                  ].map(([k, v]) => (
                    <div key={k} className="rounded bg-slate-50 p-2" title={v}>
                      <strong className="block">{k}</strong>
                      <span className="line-clamp-2">{v}</span>
                    </div>
                  ))}
                </div>
              </div>
              {verdict.present && (
                <div className="rounded border bg-white p-3 text-sm">
                  <div className="flex items-center gap-2">
                    <h3 className="flex-1 font-semibold">最近验收</h3>
                    <button
                      type="button"
                      title={verdictOpen ? '收起最近验收' : '展开最近验收'}
                      aria-label={verdictOpen ? '收起最近验收' : '展开最近验收'}
                      aria-expanded={verdictOpen}
                      onClick={() => setVerdictOpen(!verdictOpen)}
                    >
                      {verdictOpen ? '▲' : '▼'}
                    </button>
                  </div>
                  <p>{verdict.conclusion}</p>
                  {verdictOpen ? (
                    <div className="mt-2 grid grid-cols-3 gap-2 text-xs">
                      <div>
                        <strong>结论</strong>
                        <p>{verdict.conclusion}</p>
                      </div>
                      <div>
                        <strong>未满足项</strong>
                        {verdict.missing.length ? (
                          <ul>
                            {verdict.missing.map((m) => (
                              <li key={m}>{m}</li>
                            ))}
                          </ul>
                        ) : (
                          <p>当前没有记录到明确缺口。</p>
                        )}
                      </div>
                      <div>
                        <strong>下一轮建议</strong>
                        {verdict.steps.length ? (
                          <ul>
                            {verdict.steps.map((m) => (
                              <li key={m}>{m}</li>
                            ))}
                          </ul>
                        ) : (
                          <p>{verdict.feedback ?? '当前没有额外建议。'}</p>
                        )}
                      </div>
                      {verdict.evidence && (
                        <div className="col-span-3">
                          <strong>判定依据</strong>
                          <p>{verdict.evidence}</p>
                        </div>
                      )}
                    </div>
                  ) : (
                    <div className="mt-1 flex gap-2">
                      <Chip>
                        结论：
                        {decisionLabel(
                          detailFor?.run.validationResult?.decision ?? newest.validationResult?.decision,
                        )}
                      </Chip>
                      <Chip>未满足项：{verdict.missing.length}</Chip>
                      <Chip>建议步骤：{verdict.steps.length}</Chip>
                    </div>
                  )}
                </div>
              )}
              <ErrorBanner text={detailError} />
              {detailLoading || !detailFor ? (
                <p className="text-sm">正在加载执行日志...</p>
              ) : (
                <LogPanel
                  messages={messages}
                  actions={
                    <>
                      <button
                        type="button"
                        className="rounded border border-slate-600 px-2"
                        onClick={() => void exportLog()}
                      >
                        下载完整日志
                      </button>
                      {isFinished(detailFor.run.status) && (
                        <button
                          type="button"
                          className="rounded border border-slate-600 px-2"
                          onClick={() => openDialog(() => setDeletingRun(newest))}
                        >
                          删除记录
                        </button>
                      )}
                    </>
                  }
                />
              )}
            </>
          )}
        </div>
      </div>

      {deletingJob && (
        <Dialog
          title="删除任务"
          closeLabel="关闭删除确认"
          onClose={closeDialogs}
          actions={
            <ConfirmActions
              onCancel={closeDialogs}
              onConfirm={() => void deleteJob(deletingJob)}
              busy={busy === `delete-job-${deletingJob.id}`}
            />
          }
        >
          {`确认删除任务“${deletingJob.name}”吗？该任务的运行记录会保留，删除后无法恢复。`}
        </Dialog>
      )}
      {deletingRun && (
        <Dialog
          title="删除运行记录"
          closeLabel="关闭删除运行记录确认"
          onClose={closeDialogs}
          actions={
            <ConfirmActions
              onCancel={closeDialogs}
              onConfirm={() => void deleteRun(deletingRun)}
              busy={busy === `delete-run-${deletingRun.id}`}
            />
          }
        >
          <p>确认删除这条运行记录吗？这会移除当前任务最近一次运行的日志与结果，且无法恢复。</p>
          <div className="mt-2 rounded bg-slate-50 p-2 text-xs">
            <div>{deletingRun.jobName}</div>
            <div>运行时间：{formatDateTime(deletingRun.startedAt ?? deletingRun.createdAt)}</div>
            <div>当前状态：{deletingRun.displayStatus}</div>
          </div>
        </Dialog>
      )}
    </section>
  );
}
