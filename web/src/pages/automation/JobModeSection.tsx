import type { ReactNode } from 'react';
import { Section } from './automationUi';
import type { JobDraft } from './jobEditorRules';
import { CLI_IDS, cliName, type CliId } from '../../lib/clis';

// What each CLI's mode card says it is suited to.
const SUITED_TO: Record<CliId, string> = {
  codex: '默认由 Codex 直接执行，适合代码实现与修改。',
  claude: '默认由 Claude 执行，适合分析、审阅与推理。',
  gemini: '默认由 Gemini 执行，适合 UI 和视觉工作。',
};
const MODES = [
  ['auto', '自动模式', '系统会根据任务内容自动选择更合适的 CLI。'],
  ...CLI_IDS.map((id) => [id, cliName(id), SUITED_TO[id]]),
];
const PROFILES = [
  ['standard', '标准权限', 'Codex 使用 workspace-write，Claude 使用 acceptEdits，Gemini 使用 auto_edit。'],
  ['full-access', 'Full Access', '尽量放宽沙箱与权限限制，适合定时任务需要更高执行权限的情况。'],
  ['read-only', '只读权限', '只允许规划和检查，不允许实际修改。'],
];
/** A choice among cards, one radio each. */
function Cards({
  name,
  legend,
  options,
  value,
  onChange,
}: {
  /** The radio group's form name: a legend may be markup, which has no text of its own. */
  name: string;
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
              name={name}
              value={id}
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

/** Which CLI runs the job by default, and with which permissions. */
export function JobModeSection({ draft, set }: { draft: JobDraft; set(patch: Partial<JobDraft>): void }) {
  return (
    <Section title="执行模式与权限" description="选择该任务最适合的 Agent 模型以及沙箱权限级别。">
      <Cards
        name="defaultExecutionMode"
        legend="推荐模型 (Execution Mode)"
        options={MODES}
        value={draft.defaultExecutionMode}
        onChange={(v) => set({ defaultExecutionMode: v })}
      />
      <Cards
        name="permissionProfile"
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
  );
}
