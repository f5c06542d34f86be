import { Field, Section, Switch, TextField } from './automationUi';
import { CRON_DEFAULT, type JobDraft } from './jobEditorRules';

const CRON_REFERENCES = [
  ['0 9 * * 1-5', ' 工作日 09:00'],
  ['30 2 * * *', ' 每天 02:30'],
  ['0 */4 * * *', ' 每 4 小时'],
  ['0 0 * * 0', ' 每周日午夜'],
];

/** Whether the job mails when it ends, and when it runs: by hand, on a cron schedule or once later. */
export function JobScheduleSection({
  draft,
  set,
  smtpEnabled,
  startAt,
  setStartAt,
}: {
  draft: JobDraft;
  set(patch: Partial<JobDraft>): void;
  smtpEnabled: boolean;
  startAt: string;
  setStartAt(text: string): void;
}) {
  const cronOn = draft.cronExpression.trim() !== '';
  return (
    <>
      <Section
        title="通知"
        description="控制任务结束后是否发送邮件通知。SMTP 与收件人来自 Settings 全局配置。"
      >
        <Switch
          label="完成后发送邮件通知"
          hint={
            smtpEnabled
              ? '任务结束后会发送一封邮件，包含最终状态、摘要和最近一次验收结果。'
              : '当前全局 SMTP 未启用。你仍可先开启这个开关，邮件会在 Settings 配置完成后才会实际发送。'
          }
          checked={draft.emailNotificationEnabled}
          onChange={(on) => set({ emailNotificationEnabled: on })}
        />
        <p
          className={`mt-2 rounded p-2 text-xs ${smtpEnabled ? 'bg-emerald-50 text-emerald-800' : 'bg-amber-50 text-amber-900'}`}
        >
          {smtpEnabled
            ? '全局 SMTP 已启用，任务开启后会使用 Settings 中配置的默认收件人发送邮件。'
            : '全局 SMTP 尚未启用。请先到 Settings 完成 SMTP 和默认收件人配置。'}
        </p>
      </Section>

      <Section title="调度与触发" description="配置任务是手动执行，还是按照指定的时间表自动运行。">
        <Switch
          label="启用 Cron 定时调度"
          hint="开启后，系统将按照设定的 Cron 表达式周期性自动创建并运行任务。"
          checked={cronOn}
          onChange={(on) => set({ cronExpression: on ? CRON_DEFAULT : '' })}
        />
        {cronOn ? (
          <div className="mt-2 flex gap-3">
            <TextField
              label="Cron 表达式"
              mono
              placeholder="例如：0 9 * * 1-5"
              value={draft.cronExpression}
              onChange={(v) => set({ cronExpression: v })}
            />
            <div className="rounded bg-slate-100 p-2 text-xs">
              <strong className="block">常用表达式参考</strong>
              {CRON_REFERENCES.map(([expr, text]) => (
                <span key={expr} className="block">
                  <code>{expr}</code>
                  {text}
                </span>
              ))}
            </div>
          </div>
        ) : (
          <p className="mt-2 text-sm">
            当前设置为<strong>纯手动模式</strong>。该任务只会在你点击&quot;运行&quot;时启动，不会自动调度。
          </p>
        )}
        <Field
          label="单次延时启动（可选）"
          hint={'指定一个未来时间。当你点击"保存并运行"时，这次运行会在那个时间点才开始执行。'}
        >
          <input
            type="datetime-local"
            className="rounded border px-2 py-1"
            value={startAt}
            onChange={(e) => setStartAt(e.target.value)}
          />
        </Field>
      </Section>
    </>
  );
}
