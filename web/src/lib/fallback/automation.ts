// The browser fallback's automation: jobs, workflows, runs and workflow runs kept in local storage,
// their execution imitated with page timers. Each goal ends after a fixed delay with an outcome read
// from words in its own text, so every state of the automation views can be reached.

import { clone, fallbackId } from './fallbackState';
import { goalOwner } from '../automationRules';
import {
  type Obj,
  textOrNull,
  now,
  NODE_MS,
  objectiveDefaults,
  permission,
  goalOutcome,
  ENDED,
  buildGoal,
  endGoal,
  addEvent,
  workflowRunDefaults,
  nodeRun,
  fail,
} from './automationKit';
import { AutomationRuns } from './automationRuns';

export { AUTOMATION_KEYS, goalOutcome, goalOwner, goalTitle } from './automationKit';

export class FallbackAutomation extends AutomationRuns {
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

  protected completeWorkflow(r: Obj) {
    const summary = 'Workflow completed successfully.';
    Object.assign(r, {
      status: 'completed',
      currentNodeId: null,
      completedAt: now(),
      statusSummary: summary,
    });
    addEvent(r, 'success', 'Workflow completed', summary);
  }

  protected failWorkflow(r: Obj, summary: string) {
    Object.assign(r, { status: 'failed', statusSummary: summary, completedAt: now(), currentNodeId: null });
    addEvent(r, 'error', 'Workflow failed', summary);
  }

  protected beginWorkflow(id: string) {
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

  protected stepWorkflow(id: string, nodeId: string | null) {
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

  protected executeNode(id: string, workflow: Obj, node: Obj) {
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
