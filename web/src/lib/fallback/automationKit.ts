// The fallback automation's records and rules: keys, defaults, goals and their outcomes, events.

import { fallbackId } from './fallbackState';
import { isCliId } from '../clis';
import { automationRuleDefaults, goalOwner } from '../automationRules';

export type Obj = Record<string, unknown>;
export const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
export const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
export const textOrNull = (v: unknown) => trimmed(v) || null;
export const now = () => new Date().toISOString();

export const AUTOMATION_KEYS = {
  jobs: 'quarrow::automation-jobs',
  runs: 'quarrow::automation-runs',
  workflows: 'quarrow::automation-workflows',
  workflowRuns: 'quarrow::automation-workflow-runs',
  rule: 'quarrow::automation-rule',
} as const;

export const FIRST_GOAL_MS = 400;
export const NEXT_GOAL_MS = 600;
export const NODE_MS = 550;
export const EVENT_LIMIT = 200;

export const objectiveDefaults = () => ({
  exitCode: null,
  checksPassed: false,
  checksFailed: false,
  artifactsProduced: false,
  filesChanged: 0,
  policyBlocks: [] as string[],
});
export const judgeDefaults = () => ({
  madeProgress: false,
  expectedOutcomeMet: false,
  suggestedDecision: null,
  reason: null,
});
export const validationDefaults = () => ({
  decision: null,
  reason: null,
  feedback: null,
  evidenceSummary: null,
  missingChecks: [] as string[],
  verificationSteps: [] as string[],
  madeProgress: false,
  expectedOutcomeMet: false,
});

export const DEFAULT_RULE_PROFILE = automationRuleDefaults;
export const SWITCHES = [
  'allowAutoSelectStrategy',
  'allowSafeWorkspaceEdits',
  'allowSafeChecks',
  'pauseOnCredentials',
  'pauseOnExternalInstalls',
  'pauseOnDestructiveCommands',
  'pauseOnGitPush',
] as const;

export const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Math.round(v)));
// 0 counts as absent for the two limits that must be at least 1; 0 is a real value for the third.
export const limits = (r: Obj) => ({
  maxRoundsPerGoal: clamp(
    isNumber(r.maxRoundsPerGoal) && r.maxRoundsPerGoal !== 0
      ? r.maxRoundsPerGoal
      : DEFAULT_RULE_PROFILE.maxRoundsPerGoal,
    1,
    8,
  ),
  maxConsecutiveFailures: clamp(
    isNumber(r.maxConsecutiveFailures) && r.maxConsecutiveFailures !== 0
      ? r.maxConsecutiveFailures
      : DEFAULT_RULE_PROFILE.maxConsecutiveFailures,
    1,
    5,
  ),
  maxNoProgressRounds: clamp(
    isNumber(r.maxNoProgressRounds) ? r.maxNoProgressRounds : DEFAULT_RULE_PROFILE.maxNoProgressRounds,
    0,
    5,
  ),
});

export function normalizeRuleProfile(value: unknown): Obj {
  const r = isObj(value) ? value : {};
  return {
    ...DEFAULT_RULE_PROFILE,
    ...r,
    id: trimmed(r.id) || DEFAULT_RULE_PROFILE.id,
    label: trimmed(r.label) || DEFAULT_RULE_PROFILE.label,
    ...Object.fromEntries(
      SWITCHES.map((k) => [k, typeof r[k] === 'boolean' ? r[k] : DEFAULT_RULE_PROFILE[k]]),
    ),
    ...limits(r),
  };
}

export function normalizeRuleConfig(value: unknown): Obj {
  const r = isObj(value) ? value : {};
  return {
    ...Object.fromEntries(
      SWITCHES.map((k) => [k, r[k] !== undefined && r[k] !== null ? r[k] : DEFAULT_RULE_PROFILE[k]]),
    ),
    ...limits(r),
  };
}

export const permission = (v: unknown) => (v === 'full-access' || v === 'read-only' ? v : 'standard');
export const cliMode = (v: unknown) => (isCliId(v) ? v : null);

export function normalizeParameters(value: unknown): Obj[] {
  return (Array.isArray(value) ? value : []).map((p: unknown, n) => {
    const d = isObj(p) ? p : {};
    const key = trimmed(d.key) || `param-${n + 1}`;
    const kind = d.kind === 'boolean' || d.kind === 'enum' ? d.kind : 'string';
    return {
      id: trimmed(d.id) || fallbackId(`auto-param-${n}`),
      key,
      label: trimmed(d.label) || key || `参数 ${n + 1}`,
      kind,
      description: d.description ?? null,
      required: d.required === true,
      options: kind === 'enum' && Array.isArray(d.options) ? d.options : [],
      defaultValue: d.defaultValue ?? null,
    };
  });
}

export function normalizeValues(value: unknown): Obj {
  const out: Obj = {};
  if (!isObj(value)) return out;
  for (const [k, v] of Object.entries(value)) if (k.trim()) out[k.trim()] = v ?? null;
  return out;
}

export function goalTitle(text: string): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  if (!flat) return 'Untitled goal';
  return flat.length <= 64 ? flat : `${flat.slice(0, 63).trimEnd()}…`;
}

export type GoalOutcome = 'paused' | 'failed' | 'completed';
export function goalOutcome(goal: string, expectedOutcome: string): GoalOutcome {
  const text = `${goal}\n${expectedOutcome}`.toLowerCase();
  if (['approval', 'confirm', 'credential', 'login', 'manual'].some((w) => text.includes(w))) return 'paused';
  if (['fail', 'broken', 'error'].some((w) => text.includes(w))) return 'failed';
  return 'completed';
}
export { goalOwner };

// The lifecycle fields that go with an ended goal, shared by goal steps and workflow nodes, so the
// display status derived from them follows the status.
export const ENDED: Record<GoalOutcome, Obj> = {
  completed: {
    lifecycleStatus: 'finished',
    outcomeStatus: 'success',
    attentionStatus: 'none',
    resolutionCode: 'objective_checks_passed',
  },
  paused: {
    lifecycleStatus: 'stopped',
    outcomeStatus: 'partial',
    attentionStatus: 'waiting_human',
    resolutionCode: 'waiting_human',
  },
  failed: {
    lifecycleStatus: 'finished',
    outcomeStatus: 'failed',
    attentionStatus: 'none',
    resolutionCode: 'objective_checks_failed',
  },
};

export function displayStatus(run: Obj): string {
  if (run.resolutionCode === 'draft') return 'draft';
  const lifecycle = run.lifecycleStatus ?? 'queued';
  const attention = run.attentionStatus ?? 'none';
  if (lifecycle === 'validating') return 'validating';
  if (attention !== 'none') return 'blocked';
  if (lifecycle === 'queued') return 'scheduled';
  if (lifecycle === 'finished' && run.outcomeStatus === 'success') return 'completed';
  if (lifecycle === 'finished' && run.outcomeStatus === 'failed') return 'failed';
  if (lifecycle === 'stopped') return 'cancelled';
  if (lifecycle === 'running') return 'running';
  return 'unknown';
}

export function buildGoal(runId: string, g: Obj, position: number): Obj {
  const goal = typeof g.goal === 'string' ? g.goal : '';
  return {
    id: fallbackId('auto-goal'),
    runId,
    title: trimmed(g.title) || goalTitle(goal),
    goal,
    expectedOutcome: typeof g.expectedOutcome === 'string' ? g.expectedOutcome : '',
    executionMode: g.executionMode ?? 'auto',
    lifecycleStatus: 'queued',
    outcomeStatus: 'unknown',
    attentionStatus: 'none',
    resolutionCode: 'queued',
    statusSummary: 'Waiting to start.',
    objectiveSignals: objectiveDefaults(),
    judgeAssessment: judgeDefaults(),
    validationResult: validationDefaults(),
    status: 'queued',
    position,
    roundCount: 0,
    consecutiveFailureCount: 0,
    noProgressRounds: 0,
    ruleConfig: normalizeRuleConfig(g.ruleConfig),
    lastOwnerCli: null,
    resultSummary: null,
    latestProgressSummary: null,
    nextInstruction: null,
    requiresAttentionReason: null,
    relevantFiles: [],
    syntheticTerminalTabId: fallbackId('auto-tab'),
    lastExitCode: null,
    startedAt: null,
    completedAt: null,
    updatedAt: now(),
  };
}

/** Ends a goal with the imitation's outcome: status, summaries and exit code follow from it. */
export function endGoal(
  g: Obj,
  outcome: GoalOutcome,
  summary: string,
  t: string,
  review: string,
  fields: Obj,
) {
  Object.assign(g, ENDED[outcome], {
    status: outcome,
    statusSummary: summary,
    resultSummary: summary,
    latestProgressSummary: summary,
    nextInstruction: outcome === 'completed' ? null : review,
    requiresAttentionReason: outcome === 'paused' ? 'Needs human review in browser fallback mode.' : null,
    lastExitCode: outcome === 'completed' ? 0 : 1,
    startedAt: g.startedAt ?? t,
    completedAt: t,
    updatedAt: t,
    ...fields,
  });
}

export function addEvent(
  record: Obj,
  level: string,
  title: string,
  detail: string,
  goalId: string | null = null,
) {
  const events = Array.isArray(record.events) ? (record.events as Obj[]) : [];
  const id = fallbackId(String(record.id).startsWith('wf-run') ? 'wf-event' : 'auto-event');
  record.events = [{ id, runId: record.id, goalId, level, title, detail, createdAt: now() }, ...events].slice(
    0,
    EVENT_LIMIT,
  );
  record.updatedAt = now();
}

/** The fields a stored job or workflow shares with the other, each with its default. */
export function storedDefinition(d: Obj, idPrefix: string, name: string): Obj {
  const t = now();
  return {
    ...d,
    id: d.id ?? fallbackId(idPrefix),
    workspaceId: d.workspaceId ?? '',
    projectRoot: d.projectRoot ?? '',
    projectName: d.projectName ?? 'workspace',
    name: trimmed(d.name) || name,
    description: d.description ?? null,
    cronExpression: d.cronExpression ?? null,
    emailNotificationEnabled: d.emailNotificationEnabled === true,
    lastTriggeredAt: d.lastTriggeredAt ?? null,
    enabled: d.enabled !== false,
    createdAt: d.createdAt ?? t,
    updatedAt: d.updatedAt ?? t,
  };
}

/** The fields every run starts with, stored or new. */
export const runDefaults = (t: string): Obj => ({
  jobId: null,
  jobName: null,
  triggerSource: null,
  runNumber: null,
  workflowRunId: null,
  workflowNodeId: null,
  ruleProfileId: DEFAULT_RULE_PROFILE.id,
  lifecycleStatus: 'queued',
  outcomeStatus: 'unknown',
  attentionStatus: 'none',
  objectiveSignals: objectiveDefaults(),
  judgeAssessment: judgeDefaults(),
  validationResult: validationDefaults(),
  startedAt: null,
  completedAt: null,
  summary: null,
  createdAt: t,
  updatedAt: t,
  events: [],
});

/** The fields every workflow run starts with, stored or new. */
export const workflowRunDefaults = (t: string): Obj => ({
  workflowId: '',
  workflowName: '工作流',
  triggerSource: 'manual',
  workspaceId: '',
  projectRoot: '',
  projectName: 'workspace',
  status: 'scheduled',
  statusSummary: null,
  scheduledStartAt: null,
  sharedTerminalTabId: fallbackId('wf-tab'),
  entryNodeId: '',
  currentNodeId: null,
  cliSessions: [],
  events: [],
  startedAt: null,
  completedAt: null,
  createdAt: t,
  updatedAt: t,
});

/** A workflow run's record of one node, queued. */
export const nodeRun = (workflowRunId: string, t: string, fields: Obj): Obj => ({
  id: fallbackId('wf-node-run'),
  workflowRunId,
  nodeId: '',
  label: '',
  goal: '',
  automationRunId: null,
  branchResult: null,
  usedCli: null,
  transportSession: null,
  statusSummary: null,
  status: 'queued',
  startedAt: null,
  completedAt: null,
  updatedAt: t,
  ...fields,
});

export const readList = (storage: Storage, key: string): Obj[] => {
  try {
    const v = JSON.parse(storage.getItem(key) ?? '[]') as unknown;
    return Array.isArray(v) ? v.filter(isObj) : [];
  } catch {
    return [];
  }
};

export const fail = (text: string): never => {
  throw new Error(text);
};
export type Kind = 'jobs' | 'runs' | 'workflows' | 'workflowRuns';
export const MISSING: Record<Kind, string> = {
  jobs: 'Automation job not found.',
  runs: 'Automation run not found.',
  workflows: 'Automation workflow not found.',
  workflowRuns: 'Workflow run not found.',
};
