// The browser fallback's automation: jobs, workflows, runs and workflow runs kept in local storage,
// their execution imitated with page timers. Each goal ends after a fixed delay with an outcome read
// from words in its own text, so every state of the automation views can be reached.

import { clone, fallbackId, readStored } from './fallbackState';
import { isCliId } from '../clis';
import { automationRuleDefaults, goalOwner, goalOwnerOtherwise } from '../automationRules';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const textOrNull = (v: unknown) => trimmed(v) || null;
const now = () => new Date().toISOString();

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
const EVENT_LIMIT = 200;

const objectiveDefaults = () => ({
  exitCode: null,
  checksPassed: false,
  checksFailed: false,
  artifactsProduced: false,
  filesChanged: 0,
  policyBlocks: [] as string[],
});
const judgeDefaults = () => ({
  madeProgress: false,
  expectedOutcomeMet: false,
  suggestedDecision: null,
  reason: null,
});
const validationDefaults = () => ({
  decision: null,
  reason: null,
  feedback: null,
  evidenceSummary: null,
  missingChecks: [] as string[],
  verificationSteps: [] as string[],
  madeProgress: false,
  expectedOutcomeMet: false,
});

const DEFAULT_RULE_PROFILE = automationRuleDefaults;
const SWITCHES = [
  'allowAutoSelectStrategy',
  'allowSafeWorkspaceEdits',
  'allowSafeChecks',
  'pauseOnCredentials',
  'pauseOnExternalInstalls',
  'pauseOnDestructiveCommands',
  'pauseOnGitPush',
] as const;

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Math.round(v)));
// 0 counts as absent for the two limits that must be at least 1; 0 is a real value for the third.
const limits = (r: Obj) => ({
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

const permission = (v: unknown) => (v === 'full-access' || v === 'read-only' ? v : 'standard');
const cliMode = (v: unknown) => (isCliId(v) ? v : null);

function normalizeParameters(value: unknown): Obj[] {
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

function normalizeValues(value: unknown): Obj {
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
const ENDED: Record<GoalOutcome, Obj> = {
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

function buildGoal(runId: string, g: Obj, position: number): Obj {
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
function endGoal(g: Obj, outcome: GoalOutcome, summary: string, t: string, review: string, fields: Obj) {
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

function addEvent(record: Obj, level: string, title: string, detail: string, goalId: string | null = null) {
  const events = Array.isArray(record.events) ? (record.events as Obj[]) : [];
  const id = fallbackId(String(record.id).startsWith('wf-run') ? 'wf-event' : 'auto-event');
  record.events = [{ id, runId: record.id, goalId, level, title, detail, createdAt: now() }, ...events].slice(
    0,
    EVENT_LIMIT,
  );
  record.updatedAt = now();
}

/** The fields a stored job or workflow shares with the other, each with its default. */
function storedDefinition(d: Obj, idPrefix: string, name: string): Obj {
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
const runDefaults = (t: string): Obj => ({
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
const workflowRunDefaults = (t: string): Obj => ({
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
const nodeRun = (workflowRunId: string, t: string, fields: Obj): Obj => ({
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

const readList = (storage: Storage, key: string): Obj[] => {
  try {
    const v = JSON.parse(storage.getItem(key) ?? '[]') as unknown;
    return Array.isArray(v) ? v.filter(isObj) : [];
  } catch {
    return [];
  }
};

const fail = (text: string): never => {
  throw new Error(text);
};
type Kind = 'jobs' | 'runs' | 'workflows' | 'workflowRuns';
const MISSING: Record<Kind, string> = {
  jobs: 'Automation job not found.',
  runs: 'Automation run not found.',
  workflows: 'Automation workflow not found.',
  workflowRuns: 'Workflow run not found.',
};

export class FallbackAutomation {
  jobs: Obj[];
  runs: Obj[];
  workflows: Obj[];
  workflowRuns: Obj[];
  rule: Obj;

  constructor(private readonly storage: Storage) {
    this.jobs = readList(storage, AUTOMATION_KEYS.jobs).map((j, i) => this.loadJob(j, i));
    this.runs = readList(storage, AUTOMATION_KEYS.runs).map((r) => this.loadRun(r));
    this.workflows = readList(storage, AUTOMATION_KEYS.workflows).map((w, i) => this.loadWorkflow(w, i));
    this.workflowRuns = readList(storage, AUTOMATION_KEYS.workflowRuns).map((r) => this.loadWorkflowRun(r));
    this.rule = normalizeRuleProfile(readStored(storage, AUTOMATION_KEYS.rule));
    // A scheduled start survives a reload.
    for (const r of this.runs) if (r.status === 'scheduled') setTimeout(() => this.arm(String(r.id)), 0);
    for (const r of this.workflowRuns)
      if (r.status === 'scheduled') setTimeout(() => this.armWorkflow(String(r.id)), 0);
  }

  // ---- storage: every change is computed on copies and kept only once it is written

  private write(changes: Partial<Record<Kind, Obj[]>>) {
    for (const [k, list] of Object.entries(changes))
      this.storage.setItem(AUTOMATION_KEYS[k as keyof typeof changes], JSON.stringify(list));
    Object.assign(this, changes);
  }

  private loadJob(j: Obj, i: number): Obj {
    return {
      ...storedDefinition(j, 'auto-job', `CLI 任务 ${i + 1}`),
      goal: j.goal ?? '',
      expectedOutcome: j.expectedOutcome ?? '',
      defaultExecutionMode: j.defaultExecutionMode ?? 'auto',
      permissionProfile: permission(j.permissionProfile),
      ruleConfig: normalizeRuleConfig(j.ruleConfig),
      parameterDefinitions: normalizeParameters(j.parameterDefinitions),
      defaultParameterValues: normalizeValues(j.defaultParameterValues),
    };
  }

  private loadRun(r: Obj): Obj {
    const t = now();
    const id = String(r.id ?? fallbackId('auto-run'));
    const run: Obj = {
      ...runDefaults(t),
      workspaceId: '',
      projectRoot: '',
      projectName: 'workspace',
      resolutionCode: 'not_evaluated',
      statusSummary: null,
      status: 'draft',
      scheduledStartAt: null,
      ...r,
      id,
      permissionProfile: permission(r.permissionProfile),
      parameterValues: normalizeValues(r.parameterValues),
    };
    run.goals = (Array.isArray(r.goals) ? r.goals.filter(isObj) : []).map((g, i) => ({
      ...buildGoal(id, {}, i),
      ...g,
      ruleConfig: normalizeRuleConfig(g.ruleConfig),
    }));
    return run;
  }

  private normalizeNodes(value: unknown): Obj[] {
    return (Array.isArray(value) ? value.filter(isObj) : []).map((n, i) => {
      const job = typeof n.jobId === 'string' ? this.jobs.find((j) => j.id === n.jobId) : undefined;
      const goal = trimmed(n.goal) ? String(n.goal) : String(job?.goal ?? '');
      const expectedOutcome = trimmed(n.expectedOutcome)
        ? String(n.expectedOutcome)
        : String(job?.expectedOutcome ?? '');
      const label =
        trimmed(n.label) || trimmed(job?.name) || (goal.trim() ? goalTitle(goal) : `节点 ${i + 1}`);
      const mode = n.executionMode ?? n.executionModeOverride;
      const profile = n.permissionProfile ?? n.permissionProfileOverride;
      const layout = isObj(n.layout) && isNumber(n.layout.x) && isNumber(n.layout.y) ? n.layout : null;
      const rest = { ...n };
      for (const k of ['executionModeOverride', 'permissionProfileOverride']) delete rest[k];
      return {
        ...rest,
        id: trimmed(n.id) || fallbackId('wf-node'),
        label,
        goal,
        expectedOutcome,
        executionMode: cliMode(mode) ?? 'inherit',
        permissionProfile:
          profile === 'standard' || profile === 'full-access' || profile === 'read-only'
            ? profile
            : 'inherit',
        reuseSession: n.reuseSession !== false,
        jobId: typeof n.jobId === 'string' && n.jobId ? n.jobId : null,
        layout: layout ?? { x: 160 + (i % 3) * 320, y: 140 + Math.floor(i / 3) * 220 },
      };
    });
  }

  private normalizeEdges(value: unknown): Obj[] {
    return (Array.isArray(value) ? value.filter(isObj) : []).map((e) => ({
      ...e,
      fromNodeId: trimmed(e.fromNodeId),
      toNodeId: trimmed(e.toNodeId),
      on: e.on === 'success' ? 'success' : 'fail',
    }));
  }

  private loadWorkflow(w: Obj, i: number): Obj {
    const nodes = this.normalizeNodes(w.nodes);
    return {
      ...storedDefinition(w, 'wf', `工作流 ${i + 1}`),
      entryNodeId: trimmed(w.entryNodeId) || String(nodes[0]?.id ?? fallbackId(`wf-entry-${i}`)),
      defaultContextStrategy: this.strategy(w.defaultContextStrategy ?? w.contextStrategy),
      defaultExecutionMode: cliMode(w.defaultExecutionMode) ?? 'auto',
      defaultPermissionProfile: permission(w.defaultPermissionProfile),
      nodes,
      edges: this.normalizeEdges(w.edges),
    };
  }

  private strategy(v: unknown) {
    return v === 'kernel-only' || v === 'session-pool' ? v : 'resume-per-cli';
  }

  private loadWorkflowRun(r: Obj): Obj {
    const t = now();
    const id = String(r.id ?? fallbackId('wf-run'));
    return {
      ...workflowRunDefaults(t),
      ...r,
      id,
      emailNotificationEnabled: r.emailNotificationEnabled === true,
      nodeRuns: (Array.isArray(r.nodeRuns) ? r.nodeRuns.filter(isObj) : []).map((n, i) =>
        nodeRun(id, t, { label: `节点 ${i + 1}`, ...n }),
      ),
    };
  }

  // ---- views

  runView(run: Obj): Obj {
    const goals = [...((run.goals as Obj[]) ?? [])].sort((a, b) => Number(a.position) - Number(b.position));
    const g = goals[0];
    return clone({
      ...run,
      jobName: run.jobName ?? g?.title ?? run.projectName,
      executionMode: g?.executionMode ?? 'auto',
      requiresAttentionReason: g?.requiresAttentionReason ?? null,
      relevantFiles: g?.relevantFiles ?? [],
      lastExitCode: g?.lastExitCode ?? null,
      terminalTabId: g?.syntheticTerminalTabId ?? null,
      triggerSource: run.triggerSource ?? 'manual',
      displayStatus: displayStatus(run),
    });
  }

  private find(kind: Kind, id: unknown): Obj {
    return this[kind].find((r) => r.id === id) ?? fail(MISSING[kind]);
  }

  /** Writes `record` in place of the one with its id, or first in the list when it is new. */
  private put(kind: Kind, record: Obj, isNew: boolean): Obj {
    const list = this[kind];
    this.write({ [kind]: isNew ? [record, ...list] : list.map((r) => (r.id === record.id ? record : r)) });
    return record;
  }

  /** Applies `change` to a copy of the record, writes the list, and answers the stored copy. */
  private change(kind: Kind, id: string, change: (record: Obj) => void): Obj {
    const record = clone(this.find(kind, id));
    change(record);
    return this.put(kind, record, false);
  }
  private changeRun = (id: string, change: (run: Obj) => void) => this.change('runs', id, change);
  private changeWorkflowRun = (id: string, change: (run: Obj) => void) =>
    this.change('workflowRuns', id, change);

  /** Creates (no id) or replaces a definition from the fields built over the stored one. */
  private save(kind: 'jobs' | 'workflows', id: string | null, fields: (base: Obj | null) => Obj): Obj {
    const base = id === null ? null : this.find(kind, id);
    return clone(this.put(kind, fields(base), base === null));
  }

  /** Starts a scheduled run of `kind` at its scheduled time (at once when that has passed). */
  private armAt(kind: 'runs' | 'workflowRuns', id: string) {
    const run = this[kind].find((r) => r.id === id);
    if (!run || run.status !== 'scheduled') return;
    const at = Date.parse(String(run.scheduledStartAt ?? ''));
    const begin = () => (kind === 'runs' ? this.begin(id) : this.beginWorkflow(id));
    setTimeout(begin, Number.isNaN(at) ? 0 : Math.max(0, at - Date.now()));
  }

  /** Puts a new run first in its list with its creation event, and arms it. */
  private addRun(kind: 'runs' | 'workflowRuns', run: Obj, title: string, detail: string): Obj {
    addEvent(run, 'info', title, detail);
    this.put(kind, run, true);
    this.armAt(kind, String(run.id));
    return run;
  }

  /** Applies `change` to the run, arms it again and answers a copy. */
  private requeued(kind: 'runs' | 'workflowRuns', id: string, change: (run: Obj) => void): Obj {
    const run = this.change(kind, id, change);
    this.armAt(kind, id);
    return clone(run);
  }

  private goalRunId(goalId: string): string {
    const run = this.runs.find((r) => ((r.goals as Obj[]) ?? []).some((g) => g.id === goalId));
    return String(run?.id ?? fail('Automation goal not found.'));
  }

  listJobs = () => clone(this.jobs);
  listWorkflows = () => clone(this.workflows);
  listRuns = () => clone(this.runs);
  getJob = (id: string) => clone(this.find('jobs', id));
  getWorkflow = (id: string) => clone(this.find('workflows', id));
  getRuleProfile = () => clone(this.rule);

  updateRuleProfile(profile: unknown) {
    const rule = normalizeRuleProfile(profile);
    this.storage.setItem(AUTOMATION_KEYS.rule, JSON.stringify(rule));
    this.rule = rule;
    return clone(rule);
  }

  listJobRuns(jobId?: string | null) {
    return this.runs
      .filter((r) => !jobId || r.jobId === jobId)
      .sort((a, b) => String(b.createdAt).localeCompare(String(a.createdAt)))
      .map((r) => this.runView(r));
  }

  getRunDetail(runId: string) {
    const run = this.find('runs', runId);
    const view = this.runView(run);
    const g = [...((run.goals as Obj[]) ?? [])].sort((a, b) => Number(a.position) - Number(b.position))[0];
    const validation = (run.validationResult ?? {}) as Obj;
    const lines = [
      run.summary ? `Summary: ${String(run.summary)}` : null,
      validation.reason ? `Validation: ${String(validation.reason)}` : null,
      validation.feedback ? `Feedback: ${String(validation.feedback)}` : null,
      g?.requiresAttentionReason ? `Attention: ${String(g.requiresAttentionReason)}` : null,
    ].filter((l): l is string => l !== null);
    const tab = g ? String(g.syntheticTerminalTabId) : '';
    return clone({
      run: view,
      job: run.jobId ? (this.jobs.find((j) => j.id === run.jobId) ?? null) : null,
      ruleConfig: g ? g.ruleConfig : normalizeRuleConfig(null),
      goal: g?.goal ?? '',
      expectedOutcome: g?.expectedOutcome ?? '',
      events: run.events ?? [],
      taskContext: null,
      conversationSession: g
        ? {
            id: `session-${tab}`,
            terminalTabId: tab,
            workspaceId: run.workspaceId,
            projectRoot: run.projectRoot,
            projectName: run.projectName,
            messages: [
              {
                id: `${tab}-summary`,
                role: 'assistant',
                cliId: g.lastOwnerCli ?? goalOwnerOtherwise,
                timestamp: run.updatedAt,
                content: lines.length
                  ? lines.join('\n')
                  : 'Browser fallback did not capture detailed logs for this run.',
                rawContent: null,
                contentFormat: 'plain',
                transportKind: 'browser-fallback',
                blocks: null,
                isStreaming: false,
                durationMs: null,
                exitCode: g.lastExitCode ?? null,
              },
            ],
            compactedSummaries: [],
            lastCompactedAt: null,
            estimatedTokens: 0,
            createdAt: run.createdAt,
            updatedAt: run.updatedAt,
          }
        : null,
    });
  }

  listWorkflowRuns(workflowId?: string | null) {
    return clone(
      this.workflowRuns
        .filter((r) => !workflowId || r.workflowId === workflowId)
        .sort((a, b) => String(b.createdAt).localeCompare(String(a.createdAt))),
    );
  }

  getWorkflowRunDetail(id: string) {
    const run = this.find('workflowRuns', id);
    return clone({
      run,
      workflow: this.workflows.find((w) => w.id === run.workflowId) ?? null,
      childRuns: this.runs
        .filter((r) => r.workflowRunId === id)
        .sort((a, b) => String(b.createdAt).localeCompare(String(a.createdAt)))
        .map((r) => this.runView(r)),
      conversationSession: null,
      taskContext: null,
    });
  }

  // ---- jobs

  private jobFields(job: Obj, base: Obj | null): Obj {
    const t = now();
    return {
      ...(base ?? {}),
      ...job,
      id: base?.id ?? fallbackId('auto-job'),
      name: trimmed(job.name) || (base ? base.name : `CLI 任务 ${this.jobs.length + 1}`),
      description: textOrNull(job.description ?? base?.description),
      defaultExecutionMode: job.defaultExecutionMode ?? base?.defaultExecutionMode ?? 'auto',
      permissionProfile: permission(job.permissionProfile ?? base?.permissionProfile),
      ruleConfig: normalizeRuleConfig(job.ruleConfig ?? base?.ruleConfig),
      parameterDefinitions: normalizeParameters(job.parameterDefinitions ?? base?.parameterDefinitions),
      defaultParameterValues: normalizeValues(job.defaultParameterValues ?? base?.defaultParameterValues),
      cronExpression: textOrNull(
        job.cronExpression !== undefined ? job.cronExpression : base?.cronExpression,
      ),
      emailNotificationEnabled: (job.emailNotificationEnabled ?? base?.emailNotificationEnabled) === true,
      lastTriggeredAt: base ? (base.lastTriggeredAt ?? null) : null,
      enabled: (job.enabled ?? base?.enabled) !== false,
      createdAt: base?.createdAt ?? t,
      updatedAt: t,
    };
  }

  createJob = (job: Obj) => this.save('jobs', null, (base) => this.jobFields(job, base));
  updateJob = (id: string, job: Obj) => this.save('jobs', id, (base) => this.jobFields(job, base));

  deleteJob(id: string) {
    if (this.jobs.some((j) => j.id === id)) this.write({ jobs: this.jobs.filter((j) => j.id !== id) });
  }

  // ---- workflows

  private workflowFields(w: Obj, base: Obj | null): Obj {
    const t = now();
    const nodes = this.normalizeNodes(w.nodes ?? base?.nodes);
    if (!nodes.length) fail('At least one workflow node is required.');
    const merged = { ...(base ?? {}), ...w };
    return {
      ...merged,
      id: base?.id ?? fallbackId('wf'),
      name: trimmed(w.name) || (base ? base.name : `工作流 ${this.workflows.length + 1}`),
      description: textOrNull(merged.description),
      cronExpression: textOrNull(merged.cronExpression),
      entryNodeId: trimmed(merged.entryNodeId) || nodes[0].id,
      defaultContextStrategy: this.strategy(merged.defaultContextStrategy ?? merged.contextStrategy),
      defaultExecutionMode: cliMode(merged.defaultExecutionMode) ?? 'auto',
      defaultPermissionProfile: permission(merged.defaultPermissionProfile),
      nodes,
      edges: this.normalizeEdges(merged.edges),
      emailNotificationEnabled: merged.emailNotificationEnabled === true,
      lastTriggeredAt: base ? (base.lastTriggeredAt ?? null) : null,
      enabled: merged.enabled !== false,
      createdAt: base?.createdAt ?? t,
      updatedAt: t,
    };
  }

  createWorkflow = (w: Obj) => this.save('workflows', null, (base) => this.workflowFields(w, base));
  updateWorkflow = (id: string, w: Obj) => this.save('workflows', id, (base) => this.workflowFields(w, base));

  deleteWorkflow(id: string) {
    const active = this.workflowRuns.some(
      (r) => r.workflowId === id && (r.status === 'scheduled' || r.status === 'running'),
    );
    if (active) fail('This workflow has active runs and cannot be deleted yet.');
    this.write({ workflows: this.workflows.filter((w) => w.id !== id) });
  }

  // ---- runs

  private newRun(fields: Obj): Obj {
    const t = now();
    return {
      id: fallbackId('auto-run'),
      ...runDefaults(t),
      parameterValues: {},
      permissionProfile: 'standard',
      goals: [],
      ...fields,
    };
  }

  createRun(request: Obj) {
    const start = textOrNull(request.scheduledStartAt);
    const run = this.newRun({
      workspaceId: request.workspaceId ?? '',
      projectRoot: request.projectRoot ?? '',
      projectName: request.projectName ?? 'workspace',
      ruleProfileId: trimmed(request.ruleProfileId) || DEFAULT_RULE_PROFILE.id,
      status: start ? 'scheduled' : 'draft',
      lifecycleStatus: start ? 'queued' : 'stopped',
      resolutionCode: start ? 'scheduled' : 'draft',
      statusSummary: start ? 'Scheduled and waiting to start.' : 'Saved as draft.',
      scheduledStartAt: start,
    });
    run.goals = (Array.isArray(request.goals) ? request.goals.filter(isObj) : []).map((g, i) =>
      buildGoal(String(run.id), g, i),
    );
    const detail = start
      ? 'Browser fallback queued the run for its scheduled start.'
      : 'Browser fallback saved the run as a draft.';
    return clone(this.addRun('runs', run, 'Run created', detail));
  }

  createRunFromJob(request: Obj) {
    const job = this.find('jobs', request.jobId);
    const start = textOrNull(request.scheduledStartAt);
    if (start) {
      const at = Date.parse(start);
      if (Number.isNaN(at)) fail('Scheduled start time is invalid.');
      if (at - Date.now() <= 1000) fail('Scheduled start time must be in the future.');
    }
    const numbers = this.runs.filter((r) => r.jobId === job.id).map((r) => Number(r.runNumber) || 0);
    const run = this.newRun({
      jobId: job.id,
      jobName: job.name,
      triggerSource: start ? 'schedule' : 'manual',
      runNumber: Math.max(0, ...numbers) + 1,
      permissionProfile: permission(job.permissionProfile),
      workspaceId: job.workspaceId,
      projectRoot: job.projectRoot,
      projectName: job.projectName,
      parameterValues: {
        ...normalizeValues(job.defaultParameterValues),
        ...normalizeValues(request.parameterValues),
      },
      resolutionCode: start ? 'scheduled' : 'queued',
      statusSummary: start ? 'Scheduled and waiting to start.' : 'Queued to start immediately.',
      status: 'scheduled',
      scheduledStartAt: start ?? now(),
    });
    run.goals = [
      buildGoal(
        String(run.id),
        {
          title: job.name,
          goal: job.goal,
          expectedOutcome: job.expectedOutcome,
          executionMode: request.executionMode ?? job.defaultExecutionMode,
          ruleConfig: job.ruleConfig,
        },
        0,
      ),
    ];
    const detail = start
      ? 'Browser fallback queued the CLI run for a scheduled start.'
      : 'Browser fallback queued the CLI run to start immediately.';
    return this.runView(this.addRun('runs', run, 'Run created', detail));
  }

  private requeue(run: Obj) {
    run.status = 'scheduled';
    run.scheduledStartAt = now();
    // A draft leaves its draft reading once it is started.
    if (run.resolutionCode === 'draft') {
      run.lifecycleStatus = 'queued';
      run.resolutionCode = 'queued';
    }
  }

  startRun(id: string) {
    return this.requeued('runs', id, (r) => {
      this.requeue(r);
      addEvent(r, 'info', 'Run scheduled', 'Browser fallback queued the run to start immediately.');
    });
  }

  pauseRun(id: string) {
    return clone(
      this.changeRun(id, (r) => {
        r.status = 'paused';
        addEvent(r, 'warning', '批次已暂停', '浏览器预览已暂停该批次。');
      }),
    );
  }

  resumeRun(id: string) {
    return this.requeued('runs', id, (r) => {
      this.requeue(r);
      for (const g of r.goals as Obj[])
        if (g.status === 'paused') Object.assign(g, { status: 'queued', requiresAttentionReason: null });
      addEvent(r, 'info', '批次继续执行', '浏览器预览已恢复该批次。');
    });
  }

  restartRun(id: string) {
    const fresh = {
      lifecycleStatus: 'queued',
      outcomeStatus: 'unknown',
      attentionStatus: 'none',
      resolutionCode: 'scheduled',
      statusSummary: 'Reset and queued again.',
    };
    return this.requeued('runs', id, (r) => {
      Object.assign(r, fresh, {
        status: 'scheduled',
        scheduledStartAt: now(),
        startedAt: null,
        completedAt: null,
        summary: null,
      });
      for (const g of r.goals as Obj[])
        Object.assign(g, fresh, {
          status: 'queued',
          roundCount: 0,
          consecutiveFailureCount: 0,
          noProgressRounds: 0,
          lastOwnerCli: null,
          resultSummary: null,
          latestProgressSummary: null,
          nextInstruction: null,
          requiresAttentionReason: null,
          lastExitCode: null,
          relevantFiles: [],
          syntheticTerminalTabId: fallbackId('auto-tab'),
          startedAt: null,
          completedAt: null,
          updatedAt: now(),
        });
      addEvent(r, 'info', '批次重新运行', '浏览器预览已将批次重置并重新排队。');
    });
  }

  pauseGoal(goalId: string) {
    return clone(
      this.changeRun(this.goalRunId(goalId), (r) => {
        const g = (r.goals as Obj[]).find((x) => x.id === goalId) as Obj;
        Object.assign(g, { status: 'paused', requiresAttentionReason: 'Paused manually.', updatedAt: now() });
        r.status = 'paused';
        addEvent(r, 'warning', 'Goal paused', 'Browser fallback paused the selected goal.', goalId);
      }),
    );
  }

  resumeGoal(goalId: string) {
    return this.requeued('runs', this.goalRunId(goalId), (r) => {
      const g = (r.goals as Obj[]).find((x) => x.id === goalId) as Obj;
      Object.assign(g, { status: 'queued', requiresAttentionReason: null, updatedAt: now() });
      this.requeue(r);
      addEvent(r, 'info', 'Goal resumed', 'Browser fallback re-queued the paused goal.', goalId);
    });
  }

  updateGoalRuleConfig(goalId: string, config: unknown) {
    return clone(
      this.changeRun(this.goalRunId(goalId), (r) => {
        const g = (r.goals as Obj[]).find((x) => x.id === goalId) as Obj;
        g.ruleConfig = normalizeRuleConfig(config);
        addEvent(r, 'info', '目标规则已更新', '该目标的自动化规则已更新。', goalId);
      }),
    );
  }

  cancelRun(id: string) {
    return clone(
      this.changeRun(id, (r) => {
        const t = now();
        r.status = 'cancelled';
        r.completedAt = t;
        for (const g of r.goals as Obj[])
          if (g.status !== 'completed' && g.status !== 'failed')
            Object.assign(g, { status: 'cancelled', completedAt: t });
        addEvent(r, 'warning', 'Run cancelled', 'Browser fallback cancelled the automation run.');
      }),
    );
  }

  deleteRun(id: string) {
    if (this.find('runs', id).status === 'running')
      fail('Running automation runs must be paused or cancelled before deletion.');
    this.write({ runs: this.runs.filter((r) => r.id !== id) });
  }

  // ---- the imitated execution of a run

  arm(id: string) {
    this.armAt('runs', id);
  }

  private begin(id: string) {
    const current = this.runs.find((r) => r.id === id);
    if (!current || current.status !== 'scheduled') return;
    const run = this.changeRun(id, (r) => {
      r.status = 'running';
      r.startedAt ??= now();
      addEvent(r, 'info', 'Run started', 'Browser fallback started the automation run.');
    });
    const queued = (run.goals as Obj[])
      .filter((g) => g.status === 'queued')
      .sort((a, b) => Number(a.position) - Number(b.position));
    // With nothing left to decide the run ends at once instead of staying "running".
    if (!queued.length) return this.finish(id);
    queued.forEach((g, i) =>
      setTimeout(() => this.decideGoal(id, String(g.id)), FIRST_GOAL_MS + i * NEXT_GOAL_MS),
    );
  }

  private decideGoal(runId: string, goalId: string) {
    const current = this.runs.find((r) => r.id === runId);
    // A paused, cancelled or replaced run keeps its goals where they are.
    if (!current || current.status !== 'running') return;
    if (!((current.goals as Obj[]) ?? []).some((g) => g.id === goalId)) return;
    const run = this.changeRun(runId, (r) => {
      const g = (r.goals as Obj[]).find((x) => x.id === goalId) as Obj;
      const outcome = goalOutcome(String(g.goal ?? ''), String(g.expectedOutcome ?? ''));
      const summary = {
        completed: 'Browser fallback marked this goal as completed.',
        paused: 'Browser fallback paused this goal for manual attention.',
        failed: 'Browser fallback marked this goal as failed.',
      }[outcome];
      endGoal(g, outcome, summary, now(), 'Review this goal in the desktop runtime.', {
        roundCount: Math.min(Number(g.roundCount ?? 0) + 1, Number(this.rule.maxRoundsPerGoal)),
        lastOwnerCli: goalOwner(String(g.title ?? ''), String(g.goal ?? '')),
      });
      const level = { completed: 'success', paused: 'warning', failed: 'error' }[outcome];
      const title = { completed: 'Goal completed', paused: 'Goal paused', failed: 'Goal failed' }[outcome];
      addEvent(r, level, title, summary, goalId);
    });
    if (!(run.goals as Obj[]).some((g) => g.status === 'queued')) this.finish(runId);
  }

  private finish(runId: string) {
    this.changeRun(runId, (r) => {
      const goals = r.goals as Obj[];
      const count = (s: string) => goals.filter((g) => g.status === s).length;
      const status = count('paused') ? 'paused' : count('failed') ? 'failed' : 'completed';
      const summary = `${count('completed')}/${goals.length} completed • ${count('failed')} failed • ${count('paused')} blocked`;
      const outcome: GoalOutcome = status;
      Object.assign(r, ENDED[outcome], { status, completedAt: now(), summary, statusSummary: summary });
      if (status === 'completed') addEvent(r, 'success', 'Run completed', summary);
      else addEvent(r, 'warning', 'Run finished', summary);
    });
  }

  // ---- workflow runs

  createWorkflowRun(request: Obj) {
    const w = this.find('workflows', request.workflowId);
    const nodes = (w.nodes as Obj[]) ?? [];
    if (!nodes.length) fail('The workflow does not contain any nodes.');
    const start = textOrNull(request.scheduledStartAt);
    const t = now();
    const id = fallbackId('wf-run');
    const run: Obj = {
      ...workflowRunDefaults(t),
      id,
      workflowId: w.id,
      workflowName: w.name,
      triggerSource: start ? 'schedule' : 'manual',
      workspaceId: w.workspaceId,
      projectRoot: w.projectRoot,
      projectName: w.projectName,
      statusSummary: start ? 'Scheduled and waiting to start.' : 'Queued to start immediately.',
      scheduledStartAt: start ?? t,
      entryNodeId: w.entryNodeId,
      currentNodeId: w.entryNodeId,
      emailNotificationEnabled: w.emailNotificationEnabled === true,
      nodeRuns: nodes.map((n) =>
        nodeRun(id, t, {
          nodeId: n.id,
          label: n.label,
          goal: n.goal,
          statusSummary:
            n.id === w.entryNodeId ? 'Ready to run as the entry node.' : 'Waiting for dependency resolution.',
        }),
      ),
    };
    const detail = start
      ? 'Browser fallback queued the workflow for a scheduled start.'
      : 'Browser fallback queued the workflow to start immediately.';
    return clone(this.addRun('workflowRuns', run, 'Workflow run created', detail));
  }

  resumeWorkflowRun(id: string) {
    if (this.find('workflowRuns', id).status !== 'paused') fail('Only paused workflow runs can be resumed.');
    return this.requeued('workflowRuns', id, (r) => {
      Object.assign(r, {
        status: 'scheduled',
        statusSummary: 'Re-queued after pause.',
        scheduledStartAt: now(),
        completedAt: null,
      });
      const nodeId = r.currentNodeId ?? r.entryNodeId;
      const nodeRun = (r.nodeRuns as Obj[]).find((n) => n.nodeId === nodeId);
      if (nodeRun && nodeRun.status === 'paused')
        Object.assign(nodeRun, {
          status: 'queued',
          branchResult: null,
          automationRunId: null,
          transportSession: null,
          usedCli: null,
          completedAt: null,
          statusSummary: 'Re-queued after pause.',
          updatedAt: now(),
        });
      addEvent(r, 'info', 'Workflow resumed', 'Browser fallback re-queued the paused workflow.');
    });
  }

  cancelWorkflowRun(id: string) {
    return clone(
      this.changeWorkflowRun(id, (r) => {
        Object.assign(r, { status: 'cancelled', statusSummary: 'Cancelled manually.', completedAt: now() });
        addEvent(r, 'warning', 'Workflow cancelled', 'Cancelled manually.');
      }),
    );
  }

  deleteWorkflowRun(id: string) {
    const run = this.find('workflowRuns', id);
    if (run.status === 'running') fail('Running workflow runs must be cancelled before deletion.');
    const children = new Set(((run.nodeRuns as Obj[]) ?? []).map((n) => n.automationRunId).filter(Boolean));
    const runs = this.runs.filter((r) => !children.has(r.id));
    this.write({ workflowRuns: this.workflowRuns.filter((r) => r.id !== id), runs });
  }

  armWorkflow(id: string) {
    this.armAt('workflowRuns', id);
  }

  private completeWorkflow(r: Obj) {
    const summary = 'Workflow completed successfully.';
    Object.assign(r, {
      status: 'completed',
      currentNodeId: null,
      completedAt: now(),
      statusSummary: summary,
    });
    addEvent(r, 'success', 'Workflow completed', summary);
  }

  private failWorkflow(r: Obj, summary: string) {
    Object.assign(r, { status: 'failed', statusSummary: summary, completedAt: now(), currentNodeId: null });
    addEvent(r, 'error', 'Workflow failed', summary);
  }

  private beginWorkflow(id: string) {
    const current = this.workflowRuns.find((r) => r.id === id);
    if (!current || current.status !== 'scheduled') return;
    if (!this.workflows.some((w) => w.id === current.workflowId)) {
      this.changeWorkflowRun(id, (r) => this.failWorkflow(r, 'Workflow definition no longer exists.'));
      return;
    }
    const run = this.changeWorkflowRun(id, (r) => {
      r.status = 'running';
      r.startedAt ??= now();
      addEvent(r, 'info', 'Workflow started', 'Browser fallback started the workflow run.');
    });
    this.stepWorkflow(id, String(run.currentNodeId ?? run.entryNodeId ?? '') || null);
  }

  private stepWorkflow(id: string, nodeId: string | null) {
    const current = this.workflowRuns.find((r) => r.id === id);
    const workflow = this.workflows.find((w) => w.id === current?.workflowId);
    if (!current || !workflow || current.status === 'cancelled') return;
    if (!nodeId) {
      this.changeWorkflowRun(id, (r) => this.completeWorkflow(r));
      return;
    }
    const node = (workflow.nodes as Obj[]).find((n) => n.id === nodeId);
    if (!node) {
      this.changeWorkflowRun(id, (r) =>
        this.failWorkflow(r, 'The next workflow node definition is missing.'),
      );
      return;
    }
    if (!(current.nodeRuns as Obj[]).some((n) => n.nodeId === nodeId)) {
      this.changeWorkflowRun(id, (r) =>
        this.failWorkflow(r, 'The selected workflow node could not be resolved.'),
      );
      return;
    }
    const label = `\`${String(node.label)}\``;
    this.changeWorkflowRun(id, (r) => {
      Object.assign(r, {
        currentNodeId: nodeId,
        status: 'running',
        statusSummary: `Running workflow node ${label}.`,
      });
      const nr = (r.nodeRuns as Obj[]).find((n) => n.nodeId === nodeId) as Obj;
      Object.assign(nr, {
        status: 'running',
        statusSummary: 'Executing linked automation job.',
        startedAt: nr.startedAt ?? now(),
        updatedAt: now(),
      });
      addEvent(r, 'info', 'Workflow node started', `Running node ${label}.`, nodeId);
    });
    setTimeout(() => this.executeNode(id, workflow, node), NODE_MS);
  }

  private executeNode(id: string, workflow: Obj, node: Obj) {
    const current = this.workflowRuns.find((r) => r.id === id);
    if (!current || current.status === 'cancelled') return;
    const mode = node.executionMode === 'inherit' ? workflow.defaultExecutionMode : node.executionMode;
    const profile =
      node.permissionProfile === 'inherit' ? workflow.defaultPermissionProfile : node.permissionProfile;
    const child = this.newRun({
      jobName: node.label,
      triggerSource: 'workflow',
      workflowRunId: id,
      workflowNodeId: node.id,
      permissionProfile: permission(profile),
      workspaceId: workflow.workspaceId,
      projectRoot: workflow.projectRoot,
      projectName: workflow.projectName,
      scheduledStartAt: current.scheduledStartAt ?? now(),
    });
    const goal = buildGoal(
      String(child.id),
      { title: node.label, goal: node.goal, expectedOutcome: node.expectedOutcome, executionMode: mode },
      0,
    );
    goal.syntheticTerminalTabId = current.sharedTerminalTabId;
    const outcome = goalOutcome(String(node.goal ?? ''), String(node.expectedOutcome ?? ''));
    const summary = {
      completed: 'Browser fallback marked this workflow node as completed.',
      paused: 'Browser fallback marked this workflow node as needing manual attention.',
      failed: 'Browser fallback marked this workflow node as failed.',
    }[outcome];
    const t = now();
    const exitCode = outcome === 'completed' ? 0 : 1;
    const cli = mode === 'auto' ? goalOwner(String(node.label ?? ''), String(node.goal ?? '')) : String(mode);
    endGoal(goal, outcome, summary, t, 'Review this workflow node in the desktop runtime.', {
      roundCount: 1,
      lastOwnerCli: cli,
    });
    const decision = { completed: 'pass', paused: 'blocked', failed: 'fail_with_feedback' }[outcome];
    Object.assign(child, ENDED[outcome], {
      statusSummary: summary,
      objectiveSignals: {
        ...objectiveDefaults(),
        exitCode,
        checksPassed: outcome === 'completed',
        checksFailed: outcome === 'failed',
        policyBlocks: outcome === 'paused' ? ['waiting_human'] : [],
      },
      judgeAssessment: {
        madeProgress: outcome !== 'failed',
        expectedOutcomeMet: outcome === 'completed',
        suggestedDecision: decision,
        reason: summary,
      },
      validationResult: {
        decision,
        reason: summary,
        feedback: outcome === 'completed' ? null : 'Review this node in the desktop runtime.',
        evidenceSummary: summary,
        missingChecks: outcome === 'completed' ? [] : [String(node.expectedOutcome ?? '')],
        verificationSteps:
          outcome === 'completed' ? [] : ['Open the desktop runtime to continue this workflow node.'],
        madeProgress: outcome !== 'failed',
        expectedOutcomeMet: outcome === 'completed',
      },
      status: outcome,
      startedAt: t,
      completedAt: t,
      summary,
      goals: [goal],
    });
    const title = {
      completed: 'Workflow node completed',
      paused: 'Workflow node paused',
      failed: 'Workflow node failed',
    }[outcome];
    addEvent(child, outcome === 'completed' ? 'success' : 'warning', title, summary);
    this.put('runs', child, true);

    const branch = outcome === 'completed' ? 'success' : outcome === 'failed' ? 'fail' : null;
    const label = `\`${String(node.label)}\``;
    let next: string | null = null;
    let go = false;
    this.changeWorkflowRun(id, (r) => {
      const nr = (r.nodeRuns as Obj[]).find((n) => n.nodeId === node.id) as Obj;
      Object.assign(nr, {
        automationRunId: child.id,
        status: outcome,
        branchResult: branch,
        usedCli: cli,
        statusSummary: summary,
        completedAt: now(),
        updatedAt: now(),
      });
      const sessions = (Array.isArray(r.cliSessions) ? (r.cliSessions as Obj[]) : []).filter(
        (s) => s.cliId !== cli,
      );
      r.cliSessions = [
        ...sessions,
        {
          cliId: cli,
          kind: 'browser-fallback',
          threadId: `${id}:${cli}`,
          turnId: child.id,
          model: null,
          permissionMode: null,
          lastSyncAt: now(),
        },
      ];
      if (outcome === 'paused') {
        const text = `Node ${label} needs manual attention before the workflow can continue.`;
        Object.assign(r, { status: 'paused', currentNodeId: node.id, statusSummary: text });
        addEvent(r, 'warning', 'Workflow paused', text, String(node.id));
        return;
      }
      const edge = ((workflow.edges as Obj[]) ?? []).find((e) => e.fromNodeId === node.id && e.on === branch);
      if (edge) {
        next = String(edge.toNodeId);
        go = true;
        const text =
          branch === 'success'
            ? `Node ${label} completed. Continuing to the next node.`
            : `Node ${label} failed. Routing to the fail branch.`;
        Object.assign(r, { currentNodeId: next, statusSummary: text });
        if (branch === 'success') addEvent(r, 'success', 'Workflow node completed', text, String(node.id));
        else addEvent(r, 'warning', 'Workflow node failed', text, String(node.id));
        return;
      }
      if (branch === 'success') this.completeWorkflow(r);
      else this.failWorkflow(r, `Workflow stopped after ${label} failed.`);
    });
    if (go) this.stepWorkflow(id, next);
  }
}
