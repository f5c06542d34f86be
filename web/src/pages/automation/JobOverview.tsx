import { decisionLabel, executionModeLabel, formatDateTime } from './automationDisplay';
import { CONTROL_LABELS, elapsed, runControls, type JobRecord, type RunView } from './automationCenterRules';
import { Chip, StatusBadge } from './automationUi';

const cron = (j: JobRecord) => Boolean(j.cronExpression?.trim());

interface JobActions {
  busy: string | null;
  onRun(): void;
  onConfigure(): void;
}

/** A job that has not run yet: what it is for, and how to run, edit or delete it. */
export function JobWithoutRuns({
  job,
  busy,
  onRun,
  onConfigure,
  onDelete,
}: JobActions & { job: JobRecord; onDelete(): void }) {
  return (
    <div className="rounded border bg-white p-3">
      <div className="flex items-center gap-2">
        <h2 className="flex-1 text-base font-semibold">{job.name}</h2>
        <Chip>{executionModeLabel(job.defaultExecutionMode)}</Chip>
      </div>
      <p className="text-sm">{job.description || job.goal}</p>
      <div className="my-2 flex gap-2">
        <button type="button" className="rounded border px-2" onClick={onConfigure}>
          编辑任务
        </button>
        <button type="button" className="rounded border px-2" onClick={onDelete}>
          删除任务
        </button>
        <button
          type="button"
          className="rounded border px-2"
          disabled={busy === `run-${job.id}`}
          onClick={onRun}
        >
          立即运行
        </button>
      </div>
      <p className="text-sm text-slate-600">
        该任务还没有运行记录。点击右上角运行按钮后，这里会直接显示完整执行日志。
      </p>
    </div>
  );
}

/** What the detail of the newest run adds to the job's own record. */
export interface RunDetail {
  run: RunView & { terminalTabId?: string | null };
  goal?: string;
  expectedOutcome?: string;
  ruleConfig?: JobRecord['ruleConfig'];
}

/** The job's newest run: its facts, the controls its status allows, and the job's goal and outcome. */
export function RunOverview({
  job,
  newest,
  detailFor,
  busy,
  onRun,
  onConfigure,
  onControl,
}: JobActions & {
  job: JobRecord;
  newest: RunView;
  detailFor: RunDetail | null;
  onControl(control: keyof typeof CONTROL_LABELS): void;
}) {
  const rules = detailFor?.ruleConfig ?? job.ruleConfig ?? null;
  return (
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
          onClick={onRun}
        >
          启动新运行
        </button>
        <button type="button" className="rounded border px-2" onClick={onConfigure}>
          配置
        </button>
        {runControls(newest.status).map((c) => (
          <button
            key={c}
            type="button"
            className="rounded border px-2"
            disabled={busy === `${c}-${newest.id}`}
            onClick={() => onControl(c)}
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
  );
}
