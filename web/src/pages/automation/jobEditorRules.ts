// The job editor's form rules: defaults, the workspaces it offers, the draft it sends, the
// one-shot start time and the number fields.

import type {
  AutomationGoalRuleConfig,
  AutomationJob,
  AutomationJobDraft,
} from '../../lib/bridge/contract.gen';
import { ruleConfigDefaults } from '../../lib/automationRules';

export type RuleConfig = AutomationGoalRuleConfig;

export const DEFAULT_RULES: RuleConfig = ruleConfigDefaults;

/** The form's draft: every key the native reader defaults is set, and no text is null. */
export type JobDraft = Required<AutomationJobDraft> & { description: string; cronExpression: string };

export interface WorkspaceOption {
  id: string;
  name: string;
  rootPath: string;
  custom?: boolean;
}

export function emptyDraft(first?: WorkspaceOption): JobDraft {
  return {
    workspaceId: first?.id ?? '',
    projectRoot: first?.rootPath ?? '',
    projectName: first?.name ?? '',
    name: '',
    description: '',
    goal: '',
    expectedOutcome: '',
    defaultExecutionMode: 'auto',
    permissionProfile: 'standard',
    ruleConfig: { ...DEFAULT_RULES },
    parameterDefinitions: [],
    defaultParameterValues: {},
    cronExpression: '',
    emailNotificationEnabled: false,
    enabled: true,
  };
}

export function withRuleDefaults(config: Partial<RuleConfig> | null | undefined): RuleConfig {
  const merged = { ...DEFAULT_RULES };
  for (const k of Object.keys(DEFAULT_RULES) as (keyof RuleConfig)[]) {
    const v = config?.[k];
    if (typeof v === typeof DEFAULT_RULES[k]) (merged as Record<string, unknown>)[k] = v;
  }
  return merged;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** A stored job as the form reads it: the keys it has defaults for may be missing. */
export type StoredJob = Partial<Omit<AutomationJob, 'ruleConfig' | 'parameterDefinitions'>> & {
  ruleConfig?: Partial<RuleConfig> | null;
  parameterDefinitions?: unknown[];
};

export function draftFromJob(job: StoredJob): JobDraft {
  return {
    workspaceId: text(job.workspaceId),
    projectRoot: text(job.projectRoot),
    projectName: text(job.projectName),
    name: text(job.name),
    description: text(job.description),
    goal: text(job.goal),
    expectedOutcome: text(job.expectedOutcome),
    defaultExecutionMode: text(job.defaultExecutionMode) || 'auto',
    permissionProfile: text(job.permissionProfile) || 'standard',
    ruleConfig: withRuleDefaults(job.ruleConfig),
    parameterDefinitions: [],
    defaultParameterValues: {},
    cronExpression: text(job.cronExpression),
    emailNotificationEnabled: job.emailNotificationEnabled === true,
    enabled: job.enabled !== false,
  };
}

export function lastPathPart(path: string): string {
  const parts = path
    .replace(/[\\/]+$/, '')
    .split(/[\\/]/)
    .filter((p) => p !== '');
  return parts.at(-1) ?? 'Workspace';
}

/** The store's workspaces (or the application state's one), plus the draft's own folder. */
export function workspaceOptions(
  workspaces: readonly { id: string; name: string; rootPath: string }[],
  appWorkspace: { projectRoot: string; projectName: string } | null,
  draft?: Pick<JobDraft, 'workspaceId' | 'projectRoot' | 'projectName'>,
): WorkspaceOption[] {
  const options: WorkspaceOption[] =
    workspaces.length > 0
      ? workspaces.map((w) => ({ id: w.id, name: w.name, rootPath: w.rootPath }))
      : appWorkspace
        ? [
            {
              id: appWorkspace.projectRoot,
              name: appWorkspace.projectName,
              rootPath: appWorkspace.projectRoot,
            },
          ]
        : [];
  if (!draft) return options;
  const known = options.some(
    (o) =>
      (draft.workspaceId && o.id === draft.workspaceId) ||
      (draft.projectRoot && o.rootPath === draft.projectRoot),
  );
  if (!known && (draft.workspaceId.trim() || draft.projectRoot.trim()))
    options.push({
      id: draft.workspaceId || draft.projectRoot,
      name: draft.projectName || lastPathPart(draft.projectRoot),
      rootPath: draft.projectRoot,
      custom: true,
    });
  return options;
}

export function sentDraft(draft: JobDraft): JobDraft {
  return {
    ...draft,
    name: draft.name.trim(),
    description: (draft.description ?? '').trim(),
    goal: draft.goal.trim(),
    expectedOutcome: draft.expectedOutcome.trim(),
    cronExpression: (draft.cronExpression ?? '').trim(),
    parameterDefinitions: [],
    defaultParameterValues: {},
  };
}

export const MISSING_FIELDS = '请先选择目标目录，并填写任务目标和期望结果。';

export function missingFields(draft: JobDraft): string | null {
  const sent = sentDraft(draft);
  if (!sent.workspaceId.trim() || !sent.projectRoot.trim() || !sent.goal || !sent.expectedOutcome)
    return MISSING_FIELDS;
  return null;
}

const LOCAL_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/;

/** The one-shot start as an RFC 3339 UTC text, none for an immediate start, or the refusal. */
export function startTime(
  value: string,
  now: number = Date.now(),
): { at: string | null } | { error: string } {
  if (!value.trim()) return { at: null };
  const m = LOCAL_TIME.exec(value.trim());
  const date = m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0) : null;
  if (
    !m ||
    !date ||
    Number.isNaN(date.getTime()) ||
    date.getMonth() !== +m[2] - 1 ||
    date.getDate() !== +m[3]
  )
    return { error: '单次延时启动时间格式无效，请重新选择。' };
  if (date.getTime() <= now + 1000) return { error: '单次延时启动必须设置为未来时间。' };
  return { at: date.toISOString() };
}

/** A typed number; empty, zero or unreadable gives the field's minimum. */
export function numberField(value: string, min: number): number {
  const n = Number(value);
  if (value.trim() === '' || !Number.isFinite(n) || n === 0) return min;
  return Math.max(min, Math.round(n));
}

export const CRON_DEFAULT = '0 9 * * 1-5';
