import { formatDateTime } from './automationDisplay';
import type { JobRecord, RunView } from './automationCenterRules';
import { ConfirmActions, Dialog } from './automationUi';

interface Confirm {
  busy: boolean;
  onClose(): void;
  onConfirm(): void;
}

export function DeleteJobDialog({ job, busy, onClose, onConfirm }: Confirm & { job: JobRecord }) {
  return (
    <Dialog
      title="删除任务"
      closeLabel="关闭删除确认"
      onClose={onClose}
      actions={<ConfirmActions onCancel={onClose} onConfirm={onConfirm} busy={busy} />}
    >
      {`确认删除任务“${job.name}”吗？该任务的运行记录会保留，删除后无法恢复。`}
    </Dialog>
  );
}

export function DeleteRunDialog({ run, busy, onClose, onConfirm }: Confirm & { run: RunView }) {
  return (
    <Dialog
      title="删除运行记录"
      closeLabel="关闭删除运行记录确认"
      onClose={onClose}
      actions={<ConfirmActions onCancel={onClose} onConfirm={onConfirm} busy={busy} />}
    >
      <p>确认删除这条运行记录吗？这会移除当前任务最近一次运行的日志与结果，且无法恢复。</p>
      <div className="mt-2 rounded bg-slate-50 p-2 text-xs">
        <div>{run.jobName}</div>
        <div>运行时间：{formatDateTime(run.startedAt ?? run.createdAt)}</div>
        <div>当前状态：{run.displayStatus}</div>
      </div>
    </Dialog>
  );
}
