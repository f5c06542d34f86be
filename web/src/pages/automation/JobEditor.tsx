import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { bridge } from '../../lib/bridge';
import { chooseWorkspaceFolder } from '../../lib/folderChooser';
import { failureText } from './automationDisplay';
import { usePageStore } from '../../lib/store/store';
import { ErrorBanner, Field, Section, Switch, TextField } from './automationUi';
import {
  CRON_DEFAULT,
  draftFromJob,
  emptyDraft,
  lastPathPart,
  missingFields,
  numberField,
  sentDraft,
  startTime,
  workspaceOptions,
  type JobDraft,
  type RuleConfig,
} from './jobEditorRules';

const MODES = [
  ['auto', '自动模式', '系统会根据任务内容自动选择更合适的 CLI。'],
  ['codex', 'Codex', '默认由 Codex 直接执行，适合代码实现与修改。'],
  ['claude', 'Claude', '默认由 Claude 执行，适合分析、审阅与推理。'],
  ['gemini', 'Gemini', '默认由 Gemini 执行，适合 UI 和视觉工作。'],
];
const PROFILES = [
  ['standard', '标准权限', 'Codex 使用 workspace-write，Claude 使用 acceptEdits，Gemini 使用 auto_edit。'],
  ['full-access', 'Full Access', '尽量放宽沙箱与权限限制，适合定时任务需要更高执行权限的情况。'],
  ['read-only', '只读权限', '只允许规划和检查，不允许实际修改。'],
];
const SWITCHES: [keyof RuleConfig, string, string][] = [
  [
    'allowAutoSelectStrategy',
    '允许自动选择策略',
    '遇到多种可选方案时，允许系统自动选择其一继续执行，而不是暂停询问。',
  ],
  ['allowSafeWorkspaceEdits', '允许自动修改文件', '授权 CLI 直接在当前工作区内对文件进行修改、保存或删除。'],
  ['allowSafeChecks', '允许执行安全校验', '授权系统自动运行测试、构建、Lint 等预设的校验命令。'],
  ['pauseOnCredentials', '敏感信息保护', '当检测到需要输入密码、Token 或进行系统认证时，强制暂停运行。'],
  [
    'pauseOnExternalInstalls',
    '外部依赖安装拦截',
    '当检测到试图通过包管理器安装新依赖或软件时，强制暂停运行。',
  ],
  [
    'pauseOnDestructiveCommands',
    '危险指令拦截',
    '当检测到 rm -rf、系统级修改等潜在破坏性指令时，强制暂停运行。',
  ],
  ['pauseOnGitPush', 'Git 推送拦截', '当检测到即将向远程仓库执行 git push 操作时，强制暂停运行。'],
];
// The native side clamps the rounds to 8, so the field offers no more.
const LIMITS: [keyof RuleConfig, string, string, number, number][] = [
  ['maxRoundsPerGoal', '最大执行轮次', '单次任务最多允许 Agent 交互的轮数', 1, 8],
  ['maxConsecutiveFailures', '最大连续失败数', '达到此失败次数后强制终止任务', 1, 5],
  ['maxNoProgressRounds', '容忍无进展轮次', '连续多轮无进展则提前终止', 0, 5],
];
const CRON_REFERENCES = [
  ['0 9 * * 1-5', ' 工作日 09:00'],
  ['30 2 * * *', ' 每天 02:30'],
  ['0 */4 * * *', ' 每 4 小时'],
  ['0 0 * * 0', ' 每周日午夜'],
];

function Cards({
  legend,
  options,
  value,
  onChange,
}: {
  legend: ReactNode;
  options: string[][];
  value: string;
  onChange: (v: string) => void;
}) {
  return (
    <fieldset className="mb-3">
      <legend className="mb-1 text-sm font-medium">{legend}</legend>
      <div className="grid grid-cols-2 gap-2">
        {options.map(([id, title, text]) => (
          <label
            key={id}
            className={`cursor-pointer rounded border p-2 text-sm ${value === id ? 'border-sky-600 bg-sky-50' : 'border-slate-200'}`}
          >
            <input
              type="radio"
              className="sr-only"
              name={String(legend)}
              checked={value === id}
              onChange={() => onChange(id)}
            />
            <span className="block font-medium">{title}</span>
            <span className="block text-xs text-slate-600">{text}</span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

export function JobEditor() {
  const { jobId } = useParams();
  const navigate = useNavigate();
  const workspaces = usePageStore((s) => s.workspaces);
  const appState = usePageStore((s) => s.appState);
  const smtpEnabled = usePageStore(
    (s) => (s.settings?.notificationConfig as { smtpEnabled?: boolean } | undefined)?.smtpEnabled === true,
  );
  const appWorkspace = appState?.workspace ?? null;
  const [draft, setDraft] = useState<JobDraft>(() => emptyDraft());
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [startAt, setStartAt] = useState('');
  const options = useMemo(
    () => workspaceOptions(workspaces, appWorkspace, draft),
    [workspaces, appWorkspace, draft],
  );

  useEffect(() => {
    let live = true;
    void (async () => {
      setLoading(true);
      try {
        await bridge.getAutomationRuleProfile();
        const next = jobId ? draftFromJob(await bridge.getAutomationJob(jobId)) : emptyDraft();
        if (live) {
          setDraft(next);
          setError(null);
        }
      } catch (e) {
        if (live) setError(failureText(e, '加载任务失败。'));
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [jobId]);

  // The first offered workspace is taken while the user has chosen none; a choice taken from the
  // application state before the stored workspaces arrived gives way to them.
  const [autoId, setAutoId] = useState<string | null>(null);
  const first = options[0];
  const retake = draft.workspaceId === autoId && first?.id !== autoId;
  if (!loading && first && !first.custom && (!draft.workspaceId || retake)) {
    setDraft({ ...draft, workspaceId: first.id, projectRoot: first.rootPath, projectName: first.name });
    setAutoId(first.id);
  }

  const set = (patch: Partial<JobDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const setRule = (patch: Partial<RuleConfig>) =>
    setDraft((d) => ({ ...d, ruleConfig: { ...d.ruleConfig, ...patch } }));

  const act = async (key: string, action: () => Promise<void>) => {
    setBusy(key);
    try {
      await action();
      setError(null);
    } catch (e) {
      setError(failureText(e, '操作失败。'));
    } finally {
      setBusy(null);
    }
  };

  const save = async (): Promise<string> => {
    const missing = missingFields(draft);
    if (missing) throw new Error(missing);
    const sent = sentDraft(draft);
    if (jobId) {
      const stored = await bridge.updateAutomationJob(jobId, sent as unknown as Record<string, unknown>);
      set({ cronExpression: typeof stored.cronExpression === 'string' ? stored.cronExpression : '' });
      return jobId;
    }
    const stored = await bridge.createAutomationJob(sent as unknown as Record<string, unknown>);
    const id = String(stored.id);
    navigate(`/automation/jobs/${id}`, { replace: true });
    return id;
  };

  const saveAndRun = async () => {
    const start = startTime(startAt);
    if ('error' in start) throw new Error(start.error);
    const id = await save();
    await bridge.createAutomationRunFromJob({ jobId: id, scheduledStartAt: start.at, executionMode: null });
    navigate('/automation', { state: { selectedJobId: id } });
  };

  const remove = async () => {
    if (!jobId || !window.confirm('确认删除这个 CLI 自动化任务吗？')) return;
    await bridge.deleteAutomationJob(jobId);
    navigate('/automation');
  };

  const pickFolder = async () => {
    const picked = await chooseWorkspaceFolder();
    const root = picked?.rootPath?.trim() ?? '';
    if (!picked || !root) return;
    setAutoId(null);
    set({ workspaceId: root, projectRoot: root, projectName: picked.name?.trim() || lastPathPart(root) });
  };

  const chooseWorkspace = (id: string) => {
    setAutoId(null);
    const w = options.find((o) => o.id === id);
    set(w ? { workspaceId: w.id, projectRoot: w.rootPath, projectName: w.name } : { workspaceId: id });
  };

  const cronOn = draft.cronExpression.trim() !== '';
  const button = (key: string, label: string, action: () => Promise<void>, extra = '') => (
    <button
      type="button"
      title={label}
      aria-label={label}
      disabled={busy !== null}
      onClick={() => void act(key, action)}
      className={`rounded border px-3 py-1 text-sm ${extra}`}
    >
      {label}
    </button>
  );

  if (loading)
    return (
      <section className="p-6 text-sm" data-route-frame="job-editor">
        <span aria-hidden="true" className="mr-2 inline-block animate-spin">
          ⟳
        </span>
        正在加载任务配置...
      </section>
    );

  return (
    <section className="h-full overflow-auto bg-slate-50 p-4" data-route-frame="job-editor">
      <header className="mb-3 flex flex-wrap items-center gap-2">
        <button
          type="button"
          title="返回任务中心"
          aria-label="返回任务中心"
          onClick={() => navigate('/automation')}
          className="rounded border px-2"
        >
          ←
        </button>
        <div className="min-w-0 flex-1">
          <h1 className="text-lg font-semibold">
            {jobId ? '编辑任务配置' : '新建自动化任务'}
            {jobId && <span className="ml-2 rounded border px-1 text-xs">ID: {jobId.slice(0, 8)}</span>}
          </h1>
          <p className="text-xs text-slate-600">定义任务的目标、执行模式、工作区范围和触发时机。</p>
        </div>
        <button
          type="button"
          onClick={() => navigate('/automation')}
          className="rounded border px-3 py-1 text-sm"
        >
          取消
        </button>
        {jobId && button('delete', '删除', remove)}
        {button('save', '保存配置', async () => void (await save()))}
        {button('save-run', '保存并运行', saveAndRun, 'bg-sky-700 text-white')}
      </header>
      <div className="mb-3">
        <ErrorBanner heading="操作失败" text={error} />
      </div>
      <div className="flex flex-col gap-3">
        <Section title="基础信息" description="设定任务的标识、工作范围以及最终要达成的目标。">
          <TextField
            label="任务名称"
            required
            placeholder="例如：自动修复构建错误"
            value={draft.name}
            onChange={(v) => set({ name: v })}
          />
          <Field
            label="目标工作区"
            required
            hint="可以直接复用当前已打开的工作区，也可以点击“选择文件夹”为自动化任务指定任意本地目录。"
          >
            <span className="flex gap-2">
              <select
                className="flex-1 rounded border px-2 py-1"
                value={options.some((o) => o.id === draft.workspaceId) ? draft.workspaceId : ''}
                onChange={(e) => chooseWorkspace(e.target.value)}
              >
                {options.length === 0 && <option value="" />}
                {options.map((o) => (
                  <option key={o.id} value={o.id}>
                    {o.custom ? `自定义目录 · ${o.name}` : o.name}
                  </option>
                ))}
              </select>
            </span>
          </Field>
          <div className="mb-2 flex items-center gap-2 text-xs">
            <button
              type="button"
              disabled={busy !== null}
              onClick={() => void act('pick', pickFolder)}
              className="rounded border px-2 py-1"
            >
              选择文件夹
            </button>
            <span className="rounded bg-slate-100 px-2 py-1">
              当前目录 {draft.projectRoot || '尚未选择目录'}
            </span>
          </div>
          <TextField
            label="简短说明"
            placeholder="一句话描述这个任务的主要用途（可选）"
            value={draft.description}
            onChange={(v) => set({ description: v })}
          />
          <TextField
            label="任务目标设定"
            required
            rows={4}
            hint="详细描述 Agent 需要执行的具体动作和范围。"
            placeholder="例如：检查 src/components 目录下的所有文件，修复所有 ESLint 和 TypeScript 类型错误..."
            value={draft.goal}
            onChange={(v) => set({ goal: v })}
          />
          <TextField
            label="预期交付结果"
            required
            rows={3}
            hint="描述任务被认为“完成”时，系统应该处于什么状态。"
            placeholder="例如：1. 运行 npm run lint 无报错。 2. 所有修改均符合项目代码规范..."
            value={draft.expectedOutcome}
            onChange={(v) => set({ expectedOutcome: v })}
          />
        </Section>

        <Section title="执行模式与权限" description="选择该任务最适合的 Agent 模型以及沙箱权限级别。">
          <Cards
            legend="推荐模型 (Execution Mode)"
            options={MODES}
            value={draft.defaultExecutionMode}
            onChange={(v) => set({ defaultExecutionMode: v })}
          />
          <Cards
            legend={
              <>
                权限配置 (Permission Profile) <span className="rounded border px-1 text-xs">Security</span>
              </>
            }
            options={PROFILES}
            value={draft.permissionProfile}
            onChange={(v) => set({ permissionProfile: v })}
          />
        </Section>

        <Section title="安全与策略边界" description="配置 Agent 在无人值守模式下的行为限制和防御机制。">
          <h3 className="mb-1 text-sm font-medium">行为限制控制开关</h3>
          <div className="mb-3 grid grid-cols-2 gap-2">
            {SWITCHES.map(([field, label, hint]) => (
              <Switch
                key={field}
                label={label}
                hint={hint}
                checked={draft.ruleConfig[field] as boolean}
                onChange={(on) => setRule({ [field]: on })}
              />
            ))}
          </div>
          <h3 className="mb-1 text-sm font-medium">资源阈值控制</h3>
          <div className="grid grid-cols-3 gap-2">
            {LIMITS.map(([field, label, hint, min, max]) => (
              <Field key={field} label={label} hint={hint}>
                <input
                  type="number"
                  min={min}
                  max={max}
                  className="w-full rounded border px-2 py-1"
                  value={draft.ruleConfig[field] as number}
                  onChange={(e) => setRule({ [field]: numberField(e.target.value, min) })}
                />
              </Field>
            ))}
          </div>
        </Section>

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
      </div>
    </section>
  );
}
