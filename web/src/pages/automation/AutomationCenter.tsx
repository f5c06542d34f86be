import { useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { repeat, usePolling } from '../../lib/requests/polling';
import { automationJobsOf, automationRunLogOf, runDetailFor } from '../../lib/store/automation/selectors';
import { pageStore, usePageStore } from '../../lib/store/store';
import { AutomationJobList } from './AutomationJobList';
import { AutomationCenterHeader } from './AutomationCenterHeader';
import { DeleteJobDialog, DeleteRunDialog } from './AutomationDeleteDialogs';
import { JobWithoutRuns, RunOverview } from './JobOverview';
import { VerdictCard } from './VerdictCard';
import { isActiveStatus, logText } from './automationDisplay';
import {
  CONTROL_LABELS,
  exportFileName,
  filterJobs,
  isFinished,
  newestRunOf,
  pageCount,
  pageOf,
  verdictParts,
  JOBS_PER_PAGE,
  type JobRecord,
  type RunView,
} from './automationCenterRules';
import { ErrorBanner, LogPanel, NoticeBanner } from './automationUi';

const LIST_POLL_MS = 4000;
const DETAIL_POLL_MS = 2500;
const NOTICE_MS = 3500;

const automation = () => pageStore.store.getState();

export function AutomationCenter() {
  const navigate = useNavigate();
  const location = useLocation();
  const wanted = (location.state as { selectedJobId?: string } | null)?.selectedJobId ?? null;
  const { jobs, runs, loading: listLoading, busy, error: pageError } = usePageStore(automationJobsOf);
  const { messages, loading: detailLoading, error: detailError } = usePageStore(automationRunLogOf);
  const [selected, setSelected] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [notice, setNotice] = useState<string | null>(null);
  const [deletingJob, setDeletingJob] = useState<JobRecord | null>(null);
  const [deletingRun, setDeletingRun] = useState<RunView | null>(null);
  const [verdictOpen, setVerdictOpen] = useState(false);
  const [wantedTaken, setWantedTaken] = useState(false);
  const returnFocus = useRef<HTMLElement | null>(null);

  // The center starts afresh each time it is opened.
  useEffect(() => () => automation().leaveAutomationJobs(), []);
  usePolling(automation().loadAutomationJobs, LIST_POLL_MS);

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
  const detailFor = usePageStore(runDetailFor(newestId));

  const [seenNewest, setSeenNewest] = useState<string | null>(null);
  if (seenNewest !== newestId) {
    setSeenNewest(newestId);
    setVerdictOpen(false);
  }
  useEffect(() => void automation().showAutomationRun(newestId), [newestId]);

  const activeDetail = detailFor && isActiveStatus(detailFor.run.status) ? detailFor.run.id : null;
  const polled = activeDetail !== null && activeDetail === newestId ? newestId : null;
  useEffect(() => {
    if (!polled) return;
    return repeat(() => void automation().refreshAutomationRun(polled), DETAIL_POLL_MS);
  }, [polled]);

  const streamTab = detailFor?.run.terminalTabId ?? null;
  useEffect(() => (streamTab ? automation().followAutomationRunTab(streamTab) : undefined), [streamTab]);

  const runJob = (j: JobRecord) => {
    setNotice(null);
    return automation().runAutomationJob(j.id, () => setSelected(j.id));
  };

  const control = (c: keyof typeof CONTROL_LABELS, run: RunView) =>
    automation().controlAutomationRun(c, run.id);

  const openDialog = (fn: () => void) => {
    returnFocus.current = document.activeElement as HTMLElement | null;
    fn();
  };
  const closeDialogs = () => {
    setDeletingJob(null);
    setDeletingRun(null);
    requestAnimationFrame(() => returnFocus.current?.focus());
  };

  const deleteJob = (j: JobRecord) => {
    setNotice(null);
    return automation().removeAutomationJob(j.id, () => {
      if (selection === j.id) {
        setSelected(null);
        automation().dropAutomationRunDetail();
      }
      closeDialogs();
    });
  };

  const deleteRun = (r: RunView) => {
    setNotice(null);
    return automation().removeAutomationRun(r.id, closeDialogs);
  };

  const exportLog = async () => {
    if (!newest) return;
    const name = exportFileName(job?.name, newest.jobName, newest.id);
    const text = logText(messages) || '当前没有可导出的执行日志。';
    const answer = await automation().exportAutomationLog(name, text);
    if (answer === null) return;
    setNotice(answer.startsWith('browser-download:') ? `日志已开始下载：${name}` : `日志已保存到：${answer}`);
  };

  const verdict = verdictParts(detailFor?.run.validationResult ?? newest?.validationResult);
  const selectJob = (id: string) => setSelected(id);

  return (
    <section
      className="flex h-full flex-col gap-3 overflow-auto bg-slate-50 p-4"
      data-route-frame="automation"
    >
      <AutomationCenterHeader
        onRefresh={() => void automation().loadAutomationJobs()}
        onCreate={() => navigate('/automation/jobs/new')}
      />
      <ErrorBanner text={pageError} />
      <NoticeBanner text={notice} />
      <div className="flex min-h-0 flex-1 gap-3">
        <AutomationJobList
          jobCount={jobs.length}
          runs={runs}
          filtered={filtered}
          pageJobs={pageJobs}
          selection={selection}
          search={search}
          onSearch={(text) => {
            setSearch(text);
            setPage(1);
          }}
          loading={listLoading}
          busy={busy}
          shownPage={shownPage}
          pages={pages}
          onPage={(next) => {
            setPage(next);
            const firstJob = pageOf(filtered, next)[0];
            if (firstJob) setSelected(firstJob.id);
          }}
          onSelect={selectJob}
          onDelete={(j) => openDialog(() => setDeletingJob(j))}
          onRun={(j) => void runJob(j)}
          onConfigure={(id) => navigate(`/automation/jobs/${id}`)}
        />

        <div className="flex min-w-0 flex-1 flex-col gap-3">
          {!job ? (
            <p className="text-sm">先从左侧选择一个任务，右侧会显示该任务最近一次运行的执行日志。</p>
          ) : !newest ? (
            <JobWithoutRuns
              job={job}
              busy={busy}
              onRun={() => void runJob(job)}
              onConfigure={() => navigate(`/automation/jobs/${job.id}`)}
              onDelete={() => openDialog(() => setDeletingJob(job))}
            />
          ) : (
            <>
              <RunOverview
                job={job}
                newest={newest}
                detailFor={detailFor}
                busy={busy}
                onRun={() => void runJob(job)}
                onConfigure={() => navigate(`/automation/jobs/${job.id}`)}
                onControl={(c) => void control(c, newest)}
              />
              {verdict.present && (
                <VerdictCard
                  verdict={verdict}
                  decision={detailFor?.run.validationResult?.decision ?? newest.validationResult?.decision}
                  verdictOpen={verdictOpen}
                  setVerdictOpen={setVerdictOpen}
                />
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
        <DeleteJobDialog
          job={deletingJob}
          busy={busy === `delete-job-${deletingJob.id}`}
          onClose={closeDialogs}
          onConfirm={() => void deleteJob(deletingJob)}
        />
      )}
      {deletingRun && (
        <DeleteRunDialog
          run={deletingRun}
          busy={busy === `delete-run-${deletingRun.id}`}
          onClose={closeDialogs}
          onConfirm={() => void deleteRun(deletingRun)}
        />
      )}
    </section>
  );
}
