import { useEffect, useMemo, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import type { AutomationJob } from '../../lib/bridge/contract.gen';
import { chooseWorkspaceFolder } from '../../lib/folderChooser';
import { jobEditorLoadOf } from '../../lib/store/automation/selectors';
import { failureText } from './automationDisplay';
import { pageStore, usePageStore } from '../../lib/store/store';
import { JobModeSection } from './JobModeSection';
import { JobRulesSection } from './JobRulesSection';
import { JobScheduleSection } from './JobScheduleSection';
import { ErrorBanner, Field, Section, TextField } from './automationUi';
import { useEditorRead } from './useEditorRead';
import {
  draftFromJob,
  emptyDraft,
  lastPathPart,
  missingFields,
  sentDraft,
  startTime,
  workspaceOptions,
  type JobDraft,
  type RuleConfig,
} from './jobEditorRules';

const automation = () => pageStore.store.getState();

export function JobEditor() {
  const { jobId } = useParams();
  const navigate = useNavigate();
  const workspaces = usePageStore((s) => s.workspaces);
  const appState = usePageStore((s) => s.appState);
  const smtpEnabled = usePageStore((s) => s.settings?.notificationConfig?.smtpEnabled === true);
  const appWorkspace = appState?.workspace ?? null;
  const [draft, setDraft] = useState<JobDraft>(() => emptyDraft());
  const { loading, answer } = usePageStore(jobEditorLoadOf);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [startAt, setStartAt] = useState('');
  const options = useMemo(
    () => workspaceOptions(workspaces, appWorkspace, draft),
    [workspaces, appWorkspace, draft],
  );

  useEffect(() => void automation().openJobEditor(jobId ?? null), [jobId]);
  useEffect(() => () => automation().leaveJobEditor(), []);

  const { basedOn, saved, fresh } = useEditorRead({
    answer,
    what: '任务',
    draft,
    draftOf: (job: AutomationJob | null) => (job ? draftFromJob(job) : emptyDraft()),
    setDraft,
    setError,
  });

  // The first offered workspace is taken while the user has chosen none; a choice taken from the
  // application state before the stored workspaces arrived gives way to them.
  const [autoId, setAutoId] = useState<string | null>(null);
  const first = options[0];
  const retake = draft.workspaceId === autoId && first?.id !== autoId;
  if (!fresh && !loading && first && !first.custom && (!draft.workspaceId || retake)) {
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
      const stored = await automation().saveEditedJob(jobId, sent, basedOn);
      saved(stored);
      set({ cronExpression: stored.cronExpression ?? '' });
      return jobId;
    }
    const stored = await automation().saveEditedJob(null, sent);
    const id = stored.id;
    navigate(`/automation/jobs/${id}`, { replace: true });
    return id;
  };

  const saveAndRun = async () => {
    const start = startTime(startAt);
    if ('error' in start) throw new Error(start.error);
    const id = await save();
    await automation().runEditedJob({ jobId: id, scheduledStartAt: start.at, executionMode: null });
    navigate('/automation', { state: { selectedJobId: id } });
  };

  const remove = async () => {
    if (!jobId || !window.confirm('确认删除这个 CLI 自动化任务吗？')) return;
    await automation().deleteEditedJob(jobId);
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

        <JobModeSection draft={draft} set={set} />

        <JobRulesSection draft={draft} setRule={setRule} />

        <JobScheduleSection
          draft={draft}
          set={set}
          smtpEnabled={smtpEnabled}
          startAt={startAt}
          setStartAt={setStartAt}
        />
      </div>
    </section>
  );
}
