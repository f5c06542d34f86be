// The fallback automation's runs: starting, pausing, resuming, goals decided by timers.

import { clone, fallbackId } from './fallbackState';
import { goalOwner } from '../automationRules';
import {
  type Obj,
  now,
  FIRST_GOAL_MS,
  NEXT_GOAL_MS,
  normalizeRuleConfig,
  type GoalOutcome,
  goalOutcome,
  ENDED,
  endGoal,
  addEvent,
  fail,
} from './automationKit';
import { AutomationJobs } from './automationJobs';

export abstract class AutomationRuns extends AutomationJobs {
  protected requeue(run: Obj) {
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

  protected begin(id: string) {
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

  protected decideGoal(runId: string, goalId: string) {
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

  protected finish(runId: string) {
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
}
