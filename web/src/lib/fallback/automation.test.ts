// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type {
  AutomationGoalRuleConfig,
  AutomationJobDraft,
  AutomationRuleProfile,
  AutomationWorkflowDraft,
  CreateAutomationRunRequest,
} from '../bridge/contract.gen';
import type { PageBridge } from '../bridge/desktop';
import { partly, type Partly } from '../partly';
import { createBrowserFallback } from '.';
import { AUTOMATION_KEYS, goalOutcome, goalOwner, goalTitle } from './automation';

let fb: PageBridge;
beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
  fb = createBrowserFallback(localStorage);
});
afterEach(() => vi.useRealTimers());

// The drafts as the cases write them: only the fields a case is about; the fallback fills the rest.
const job = (goal: string, extra: Partly<AutomationJobDraft> = {}) =>
  fb.createAutomationJob(
    partly<AutomationJobDraft>({ name: 'Job', goal, expectedOutcome: '', workspaceId: 'w', ...extra }),
  );
const createRun = (draft: Partly<CreateAutomationRunRequest>) =>
  fb.createAutomationRun(partly<CreateAutomationRunRequest>(draft));
const goals = <G>(run: { goals: G[] }) => run.goals;

describe('the outcome of a goal from its words', () => {
  it.each([
    ['Handle the manual login for the registry', 'paused', 'codex'],
    ['Fix the broken build', 'failed', 'gemini'], // "build" holds "ui"
    ['Add a settings page', 'completed', 'codex'],
    ['Polish the CSS of the header', 'completed', 'gemini'],
    ['Retry the login after the error', 'paused', 'codex'],
    ['Review the cache tradeoff', 'completed', 'claude'],
    ['Review the LAYOUT of the page', 'completed', 'gemini'], // interface words win over review words
  ])('%s', (goal, outcome, owner) => {
    expect(goalOutcome(goal, '')).toBe(outcome);
    expect(goalOwner(goal)).toBe(owner);
  });

  it.each([
    ['  two   words \n here ', 'two words here'],
    ['', 'Untitled goal'],
    ['x'.repeat(64), 'x'.repeat(64)],
    [`${'y'.repeat(62)} tail`, `${'y'.repeat(62)}…`],
  ])('titles %j', (text, title) => expect(goalTitle(text)).toBe(title));
});

describe('runs of a job', () => {
  it('decides three goals at 400, 1000 and 1600 ms and finishes with the third', async () => {
    const run = await createRun({
      workspaceId: 'w',
      projectRoot: '/p',
      projectName: 'p',
      scheduledStartAt: new Date().toISOString(),
      goals: [{ goal: 'Add a page' }, { goal: 'Add a test' }, { goal: 'Add docs' }],
    });
    const id = String(run.id);
    const decided = async () => (await fb.listAutomationRuns())[0].goals;
    await vi.advanceTimersByTimeAsync(399);
    expect((await decided()).map((g) => g.status)).toEqual(['queued', 'queued', 'queued']);
    await vi.advanceTimersByTimeAsync(1);
    expect((await decided()).map((g) => g.status)).toEqual(['completed', 'queued', 'queued']);
    await vi.advanceTimersByTimeAsync(600);
    expect((await decided())[1].status).toBe('completed');
    await vi.advanceTimersByTimeAsync(599);
    expect((await fb.listAutomationRuns())[0].status).toBe('running');
    await vi.advanceTimersByTimeAsync(1);
    const done = (await fb.getAutomationRunDetail(id)).run;
    expect(done).toMatchObject({
      status: 'completed',
      displayStatus: 'completed',
      summary: '3/3 completed • 0 failed • 0 blocked',
    });
  });

  it('ends a goal that asks for a manual login blocked, with the attention fields in step', async () => {
    const j = await job('Sign in with a manual login');
    const view = await fb.createAutomationRunFromJob({ jobId: j.id });
    expect(view).toMatchObject({ status: 'scheduled', displayStatus: 'scheduled', runNumber: 1 });
    await vi.advanceTimersByTimeAsync(400);
    const detail = await fb.getAutomationRunDetail(String(view.id));
    expect(detail.run).toMatchObject({
      status: 'paused',
      displayStatus: 'blocked',
      attentionStatus: 'waiting_human',
      requiresAttentionReason: 'Needs human review in browser fallback mode.',
      summary: '0/1 completed • 0 failed • 1 blocked',
    });
    const session = detail.conversationSession;
    expect(session?.messages[0].content).toBe(
      'Summary: 0/1 completed • 0 failed • 1 blocked\nAttention: Needs human review in browser fallback mode.',
    );
  });

  it('checks the start time of a run from a job', async () => {
    const j = await job('Add a page');
    const at = (ms: number) => new Date(Date.now() + ms).toISOString();
    await expect(fb.createAutomationRunFromJob({ jobId: j.id, scheduledStartAt: at(500) })).rejects.toThrow(
      'Scheduled start time must be in the future.',
    );
    await expect(fb.createAutomationRunFromJob({ jobId: j.id, scheduledStartAt: 'soon' })).rejects.toThrow(
      'Scheduled start time is invalid.',
    );
    await expect(fb.createAutomationRunFromJob({ jobId: 'nope' })).rejects.toThrow(
      'Automation job not found.',
    );
    expect(await fb.listAutomationRuns()).toEqual([]);
  });

  it('numbers runs from the highest stored one, so a delete gives 1 again', async () => {
    const j = await job('Add a page');
    const first = await fb.createAutomationRunFromJob({ jobId: j.id });
    await vi.advanceTimersByTimeAsync(1000);
    await fb.deleteAutomationRun(String(first.id));
    const again = await fb.createAutomationRunFromJob({ jobId: j.id });
    expect(again.runNumber).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect((await fb.createAutomationRunFromJob({ jobId: j.id })).runNumber).toBe(2);
    await fb.deleteAutomationJob(String(j.id));
    expect((await fb.listAutomationRuns()).length).toBe(2);
  });

  it('keeps a draft reading "draft" and finishes a run armed with nothing queued at once', async () => {
    const draft = await createRun({ workspaceId: 'w', goals: [{ goal: 'Add docs' }] });
    const id = String(draft.id);
    expect((await fb.listAutomationJobRuns())[0]).toMatchObject({ status: 'draft', displayStatus: 'draft' });
    await fb.startAutomationRun(id);
    await vi.advanceTimersByTimeAsync(400);
    expect((await fb.listAutomationJobRuns())[0]).toMatchObject({
      status: 'completed',
      displayStatus: 'completed',
    });
    await fb.resumeAutomationRun(id); // nothing paused, so nothing queued
    await vi.advanceTimersByTimeAsync(0);
    expect((await fb.listAutomationRuns())[0].status).toBe('completed');
  });

  it('stops deciding goals once the run is paused, and resumes them', async () => {
    const run = await createRun({
      workspaceId: 'w',
      scheduledStartAt: new Date().toISOString(),
      goals: [{ goal: 'Add a page' }, { goal: 'Add a test' }],
    });
    const id = String(run.id);
    await vi.advanceTimersByTimeAsync(400);
    await fb.pauseAutomationRun(id);
    await vi.advanceTimersByTimeAsync(2000);
    expect(goals((await fb.listAutomationRuns())[0]).map((g) => g.status)).toEqual(['completed', 'queued']);
    await fb.resumeAutomationRun(id);
    await vi.advanceTimersByTimeAsync(400);
    expect((await fb.listAutomationRuns())[0].status).toBe('completed');
  });

  it('refuses to delete a running run and cancels the open goals', async () => {
    const run = await createRun({
      workspaceId: 'w',
      scheduledStartAt: new Date().toISOString(),
      goals: [{ goal: 'Add a page' }, { goal: 'Add a test' }],
    });
    const id = String(run.id);
    await vi.advanceTimersByTimeAsync(400);
    await expect(fb.deleteAutomationRun(id)).rejects.toThrow(
      'Running automation runs must be paused or cancelled before deletion.',
    );
    const cancelled = await fb.cancelAutomationRun(id);
    expect(goals(cancelled).map((g) => g.status)).toEqual(['completed', 'cancelled']);
    await vi.advanceTimersByTimeAsync(1000);
    expect((await fb.listAutomationRuns())[0].status).toBe('cancelled');
  });

  it('keeps the newest 200 events, newest first', async () => {
    const run = await createRun({ workspaceId: 'w', goals: [{ goal: 'Add docs' }] });
    const goalId = String(goals(run)[0].id);
    for (let i = 0; i < 205; i++)
      await fb.updateAutomationGoalRuleConfig(
        goalId,
        partly<AutomationGoalRuleConfig>({ maxRoundsPerGoal: 2 }),
      );
    const events = (await fb.getAutomationRunDetail(String(run.id))).events;
    expect(events.length).toBe(200);
    expect(events[0].title).toBe('目标规则已更新');
  });
});

describe('the rule profile', () => {
  it.each<[Partly<AutomationRuleProfile>, keyof AutomationRuleProfile, unknown]>([
    [{ maxRoundsPerGoal: 20 }, 'maxRoundsPerGoal', 8],
    [{ maxRoundsPerGoal: 0 }, 'maxRoundsPerGoal', 3],
    [{ maxConsecutiveFailures: 9 }, 'maxConsecutiveFailures', 5],
    [{ maxNoProgressRounds: 0 }, 'maxNoProgressRounds', 0],
    [{ maxNoProgressRounds: -2 }, 'maxNoProgressRounds', 0],
    [{ maxNoProgressRounds: 'many' } as never, 'maxNoProgressRounds', 1],
    [{ id: '  ' }, 'id', 'safe-autonomy-v1'],
  ])('%o reads back %s %s', async (profile, key, value) => {
    await fb.updateAutomationRuleProfile(partly<AutomationRuleProfile>(profile));
    expect((await createBrowserFallback(localStorage).getAutomationRuleProfile())[key]).toBe(value);
  });
});

describe('workflows', () => {
  const nodes = [
    { id: 'a', label: 'Build', goal: 'Add a page' },
    { id: 'b', label: 'Fix', goal: 'Repair the broken test' },
    { id: 'c', label: 'Sign', goal: 'Wait for approval' },
  ];
  const flow = (extra: Partly<AutomationWorkflowDraft> = {}) =>
    fb.createAutomationWorkflow(
      partly<AutomationWorkflowDraft>({
        name: 'Flow',
        nodes,
        edges: [
          { fromNodeId: 'a', toNodeId: 'b', on: 'success' },
          { fromNodeId: 'b', toNodeId: 'c', on: 'fail' },
        ],
        ...extra,
      }),
    );

  it('routes by branch and pauses on the node that needs attention', async () => {
    const w = await flow();
    const run = await fb.createAutomationWorkflowRun({ workflowId: w.id });
    await vi.advanceTimersByTimeAsync(3 * 550);
    const detail = await fb.getAutomationWorkflowRunDetail(String(run.id));
    expect(detail.run).toMatchObject({
      status: 'paused',
      currentNodeId: 'c',
      statusSummary: 'Node `Sign` needs manual attention before the workflow can continue.',
    });
    expect(detail.run.nodeRuns.map((n) => [n.status, n.branchResult])).toEqual([
      ['completed', 'success'],
      ['failed', 'fail'],
      ['paused', null],
    ]);
    expect(detail.childRuns.map((r) => r.displayStatus)).toEqual(['blocked', 'failed', 'completed']);
    await expect(fb.deleteAutomationWorkflow(String(w.id))).resolves.toBeUndefined();
  });

  it.each([
    [{ entryNodeId: 'nowhere' }, 'The next workflow node definition is missing.'],
    [{ nodes: [nodes[1]], edges: [] }, 'Workflow stopped after `Fix` failed.'],
  ])('fails the run %#', async (extra, summary) => {
    const w = await flow(extra);
    await fb.createAutomationWorkflowRun({ workflowId: w.id });
    await vi.advanceTimersByTimeAsync(600);
    expect((await fb.listAutomationWorkflowRuns())[0]).toMatchObject({
      status: 'failed',
      statusSummary: summary,
    });
  });

  it.each([
    ['kernel-only', 'kernel-only'],
    ['session-pool', 'session-pool'],
    ['no-such-strategy', 'resume-per-cli'],
    [undefined, 'resume-per-cli'],
  ])('answers the context strategy %s as %s, also once stored', async (given, strategy) => {
    const w = await fb.createAutomationWorkflow(
      partly<AutomationWorkflowDraft>({ nodes: [{ goal: 'Add a page' }], defaultContextStrategy: given }),
    );
    expect(w.defaultContextStrategy).toBe(strategy);
    const again = createBrowserFallback(localStorage);
    expect((await again.getAutomationWorkflow(w.id)).defaultContextStrategy).toBe(strategy);
  });

  it('reads the context strategy an older page stored under its old name', async () => {
    localStorage.setItem(
      AUTOMATION_KEYS.workflows,
      JSON.stringify([
        { id: 'wf-1', nodes: [{ id: 'n1', goal: 'Add a page' }], contextStrategy: 'kernel-only' },
      ]),
    );
    const stored = createBrowserFallback(localStorage);
    expect((await stored.getAutomationWorkflow('wf-1')).defaultContextStrategy).toBe('kernel-only');
  });

  it('refuses a workflow without nodes', async () => {
    await expect(fb.createAutomationWorkflow(partly<AutomationWorkflowDraft>({ nodes: [] }))).rejects.toThrow(
      'At least one workflow node is required.',
    );
  });

  it('stays cancelled when cancelled during a node, and deletes its child runs with it', async () => {
    const w = await flow();
    const run = await fb.createAutomationWorkflowRun({ workflowId: w.id });
    await vi.advanceTimersByTimeAsync(100);
    await expect(fb.deleteAutomationWorkflow(String(w.id))).rejects.toThrow(
      'This workflow has active runs and cannot be deleted yet.',
    );
    await fb.cancelAutomationWorkflowRun(String(run.id));
    await vi.advanceTimersByTimeAsync(2000);
    expect((await fb.listAutomationWorkflowRuns())[0].status).toBe('cancelled');
    expect(await fb.listAutomationRuns()).toEqual([]);

    const second = await fb.createAutomationWorkflowRun({ workflowId: w.id });
    await vi.advanceTimersByTimeAsync(2000);
    expect((await fb.listAutomationRuns()).length).toBe(3);
    await fb.deleteAutomationWorkflowRun(String(second.id));
    expect(await fb.listAutomationRuns()).toEqual([]);
  });

  it('fills a node from its job and lays it out on the grid', async () => {
    const j = await job('Polish the CSS', { name: 'Style pass', expectedOutcome: 'Looks right' });
    const w = await fb.createAutomationWorkflow(
      partly<AutomationWorkflowDraft>({ nodes: [{}, { jobId: j.id }] }),
    );
    const [first, second] = w.nodes;
    expect(first).toMatchObject({ label: '节点 1', layout: { x: 160, y: 140 }, executionMode: 'inherit' });
    expect(second).toMatchObject({ label: 'Style pass', goal: 'Polish the CSS', layout: { x: 480, y: 140 } });
    expect(second.jobId).toBe(j.id);
    expect(w.entryNodeId).toBe(first.id);
  });
});

describe('stored automation', () => {
  it('reads unreadable lists as empty and arms a stored scheduled run at start', async () => {
    localStorage.setItem(AUTOMATION_KEYS.jobs, '{not json');
    localStorage.setItem(
      AUTOMATION_KEYS.runs,
      JSON.stringify([{ id: 'r1', status: 'scheduled', goals: [{ id: 'g1', goal: 'Add a page' }] }]),
    );
    const reloaded = createBrowserFallback(localStorage);
    expect(await reloaded.listAutomationJobs()).toEqual([]);
    await vi.advanceTimersByTimeAsync(410);
    expect((await reloaded.listAutomationRuns())[0].status).toBe('completed');
  });

  it('fails a change the storage refuses and keeps the old state', async () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    await expect(job('Add a page')).rejects.toThrow('The quota has been exceeded.');
    setItem.mockRestore();
    expect(await fb.listAutomationJobs()).toEqual([]);
  });
});
