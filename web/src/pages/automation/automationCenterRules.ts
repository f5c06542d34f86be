// The automation center's derivations: filtering and paging the jobs, the newest run of a job,
// the run controls, the elapsed time, the verdict and the log export name.

import type { AutomationRunControl } from '../../lib/store/automation/state';
import { formatDuration, newestByCreatedAt } from './automationDisplay';

export { mergeStreamChunk, type LiveMessage, type StreamChunk } from '../../lib/store/automation/runLog';

export const JOBS_PER_PAGE = 8;

export interface JobRecord {
  id: string;
  name: string;
  projectName?: string;
  description?: string | null;
  goal?: string;
  expectedOutcome?: string;
  defaultExecutionMode?: string;
  cronExpression?: string | null;
  workspaceRemoved?: string | null;
  ruleConfig?: { maxRoundsPerGoal?: number; maxConsecutiveFailures?: number } | null;
}

export interface Verdict {
  decision?: string | null;
  reason?: string | null;
  feedback?: string | null;
  evidenceSummary?: string | null;
  missingChecks?: string[] | null;
  verificationSteps?: string[] | null;
}

export interface RunView {
  id: string;
  jobId: string | null;
  jobName?: string;
  status: string;
  displayStatus?: string;
  triggerSource?: string | null;
  scheduledStartAt?: string | null;
  startedAt?: string | null;
  completedAt?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
  validationResult?: Verdict | null;
}

export function filterJobs<T extends JobRecord>(jobs: readonly T[], search: string): T[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...jobs];
  return jobs.filter((j) =>
    [j.name, j.projectName, j.description, j.goal, j.expectedOutcome]
      .map((v) => v ?? '')
      .join('\n')
      .toLowerCase()
      .includes(q),
  );
}

export const pageCount = (count: number) => Math.max(1, Math.ceil(count / JOBS_PER_PAGE));

export function pageOf<T>(items: readonly T[], page: number): T[] {
  return items.slice((page - 1) * JOBS_PER_PAGE, page * JOBS_PER_PAGE);
}

export function newestRunOf<T extends RunView>(runs: readonly T[], jobId: string): T | undefined {
  return newestByCreatedAt(runs.filter((r) => r.jobId === jobId));
}

export function counters(runs: readonly RunView[]) {
  return {
    running: runs.filter((r) => r.displayStatus === 'running' || r.displayStatus === 'validating').length,
    attention: runs.filter((r) => r.displayStatus === 'blocked' || r.displayStatus === 'failed').length,
  };
}

export type RunControl = AutomationRunControl;

export function runControls(status: string): RunControl[] {
  if (status === 'scheduled' || status === 'running') return ['pause', 'cancel'];
  if (status === 'paused') return ['resume', 'cancel'];
  return ['restart'];
}

export const CONTROL_LABELS: Record<RunControl, string> = {
  pause: '暂停',
  resume: '继续',
  cancel: '取消',
  restart: '重跑',
};

export const isFinished = (status: string) => ['completed', 'failed', 'cancelled'].includes(status);

export function elapsed(run: RunView, now?: number): string {
  const stopped = run.status === 'paused' || run.displayStatus === 'blocked';
  return formatDuration(run.startedAt, stopped ? run.updatedAt : run.completedAt, now);
}

// eslint-disable-next-line no-control-regex -- control characters are forbidden in file names
const FORBIDDEN = /[<>:"/\\|?*\u0000-\u001f]/g;

export function exportFileName(
  jobName: string | null | undefined,
  runJobName: string | null | undefined,
  runId: string,
) {
  const base = (jobName || runJobName || 'automation-run').replace(FORBIDDEN, '-').trim() || 'automation-run';
  return `${base}-${runId}.log.txt`;
}

export function verdictParts(v: Verdict | null | undefined) {
  const t = (s: string | null | undefined) => s?.trim() || null;
  const list = (l: string[] | null | undefined) => (l ?? []).map((s) => s.trim()).filter((s) => s !== '');
  const reason = t(v?.reason);
  const feedback = t(v?.feedback);
  const evidence = t(v?.evidenceSummary);
  const missing = list(v?.missingChecks);
  const steps = list(v?.verificationSteps);
  return {
    reason,
    feedback,
    evidence,
    missing,
    steps,
    conclusion: reason ?? feedback ?? '暂无验收说明。',
    present: Boolean(reason || feedback || evidence || missing.length || steps.length),
  };
}
