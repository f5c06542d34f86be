// The fallback automation's jobs, workflows and the runs made from them.

import { clone, fallbackId } from './fallbackState';
import { goalOwnerOtherwise } from '../automationRules';
import {
  type Obj,
  isObj,
  trimmed,
  textOrNull,
  now,
  AUTOMATION_KEYS,
  DEFAULT_RULE_PROFILE,
  normalizeRuleProfile,
  normalizeRuleConfig,
  permission,
  cliMode,
  normalizeParameters,
  normalizeValues,
  buildGoal,
  runDefaults,
  fail,
} from './automationKit';
import { AutomationStore } from './automationStore';

export abstract class AutomationJobs extends AutomationStore {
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

  protected jobFields(job: Obj, base: Obj | null): Obj {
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

  protected workflowFields(w: Obj, base: Obj | null): Obj {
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

  protected newRun(fields: Obj): Obj {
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
}
