import { Field, Section, Switch } from './automationUi';
import { numberField, type JobDraft, type RuleConfig } from './jobEditorRules';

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
/** What the job may do unattended, where it stops, and its round and failure limits. */
export function JobRulesSection({
  draft,
  setRule,
}: {
  draft: JobDraft;
  setRule(patch: Partial<RuleConfig>): void;
}) {
  return (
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
  );
}
