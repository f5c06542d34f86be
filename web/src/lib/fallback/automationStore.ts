// The fallback automation's lists as kept in local storage: loading, finding, changing, arming.

import { clone, fallbackId, readStored } from './fallbackState';
import {
  type Obj,
  isObj,
  trimmed,
  now,
  AUTOMATION_KEYS,
  isNumber,
  normalizeRuleProfile,
  normalizeRuleConfig,
  permission,
  cliMode,
  normalizeParameters,
  normalizeValues,
  goalTitle,
  displayStatus,
  buildGoal,
  addEvent,
  storedDefinition,
  runDefaults,
  workflowRunDefaults,
  nodeRun,
  readList,
  fail,
  type Kind,
  MISSING,
} from './automationKit';

export abstract class AutomationStore {
  jobs: Obj[];
  runs: Obj[];
  workflows: Obj[];
  workflowRuns: Obj[];
  rule: Obj;

  constructor(protected readonly storage: Storage) {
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

  protected write(changes: Partial<Record<Kind, Obj[]>>) {
    for (const [k, list] of Object.entries(changes))
      this.storage.setItem(AUTOMATION_KEYS[k as keyof typeof changes], JSON.stringify(list));
    Object.assign(this, changes);
  }

  protected loadJob(j: Obj, i: number): Obj {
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

  protected loadRun(r: Obj): Obj {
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

  protected normalizeNodes(value: unknown): Obj[] {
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

  protected normalizeEdges(value: unknown): Obj[] {
    return (Array.isArray(value) ? value.filter(isObj) : []).map((e) => ({
      ...e,
      fromNodeId: trimmed(e.fromNodeId),
      toNodeId: trimmed(e.toNodeId),
      on: e.on === 'success' ? 'success' : 'fail',
    }));
  }

  protected loadWorkflow(w: Obj, i: number): Obj {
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

  protected strategy(v: unknown) {
    return v === 'kernel-only' || v === 'session-pool' ? v : 'resume-per-cli';
  }

  protected loadWorkflowRun(r: Obj): Obj {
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

  protected find(kind: Kind, id: unknown): Obj {
    return this[kind].find((r) => r.id === id) ?? fail(MISSING[kind]);
  }

  /** Writes `record` in place of the one with its id, or first in the list when it is new. */
  protected put(kind: Kind, record: Obj, isNew: boolean): Obj {
    const list = this[kind];
    this.write({ [kind]: isNew ? [record, ...list] : list.map((r) => (r.id === record.id ? record : r)) });
    return record;
  }

  /** Applies `change` to a copy of the record, writes the list, and answers the stored copy. */
  protected change(kind: Kind, id: string, change: (record: Obj) => void): Obj {
    const record = clone(this.find(kind, id));
    change(record);
    return this.put(kind, record, false);
  }
  protected changeRun = (id: string, change: (run: Obj) => void) => this.change('runs', id, change);
  protected changeWorkflowRun = (id: string, change: (run: Obj) => void) =>
    this.change('workflowRuns', id, change);

  /** Creates (no id) or replaces a definition from the fields built over the stored one. */
  protected save(kind: 'jobs' | 'workflows', id: string | null, fields: (base: Obj | null) => Obj): Obj {
    const base = id === null ? null : this.find(kind, id);
    return clone(this.put(kind, fields(base), base === null));
  }

  /** Starts a scheduled run of `kind` at its scheduled time (at once when that has passed). */
  protected armAt(kind: 'runs' | 'workflowRuns', id: string) {
    const run = this[kind].find((r) => r.id === id);
    if (!run || run.status !== 'scheduled') return;
    const at = Date.parse(String(run.scheduledStartAt ?? ''));
    const begin = () => (kind === 'runs' ? this.begin(id) : this.beginWorkflow(id));
    setTimeout(begin, Number.isNaN(at) ? 0 : Math.max(0, at - Date.now()));
  }

  /** Puts a new run first in its list with its creation event, and arms it. */
  protected addRun(kind: 'runs' | 'workflowRuns', run: Obj, title: string, detail: string): Obj {
    addEvent(run, 'info', title, detail);
    this.put(kind, run, true);
    this.armAt(kind, String(run.id));
    return run;
  }

  /** Applies `change` to the run, arms it again and answers a copy. */
  protected requeued(kind: 'runs' | 'workflowRuns', id: string, change: (run: Obj) => void): Obj {
    const run = this.change(kind, id, change);
    this.armAt(kind, id);
    return clone(run);
  }

  protected goalRunId(goalId: string): string {
    const run = this.runs.find((r) => ((r.goals as Obj[]) ?? []).some((g) => g.id === goalId));
    return String(run?.id ?? fail('Automation goal not found.'));
  }

  listJobs = () => clone(this.jobs);
  listWorkflows = () => clone(this.workflows);
  listRuns = () => clone(this.runs);
  getJob = (id: string) => clone(this.find('jobs', id));
  getWorkflow = (id: string) => clone(this.find('workflows', id));
  getRuleProfile = () => clone(this.rule);

  abstract arm(id: string): void;
  abstract armWorkflow(id: string): void;
  protected abstract begin(id: string): void;
  protected abstract beginWorkflow(id: string): void;
}
