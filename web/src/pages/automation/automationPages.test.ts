import { describe, expect, it } from 'vitest';
import {
  elapsed,
  exportFileName,
  filterJobs,
  mergeStreamChunk,
  newestRunOf,
  pageCount,
  pageOf,
  runControls,
  verdictParts,
  type LiveMessage,
  type RunView,
} from './automationCenterRules';
import {
  draftFromJob,
  emptyDraft,
  numberField,
  sentDraft,
  startTime,
  workspaceOptions,
} from './jobEditorRules';
import {
  canvasEdges,
  canvasNodes,
  clickSelection,
  type WorkflowRecord,
  type WorkflowRunRecord,
} from './runCanvasModel';
import { saveProblem, stateFromWorkflow, workflowDraft } from './workflowEditorRules';
import { latestRunSummary, nodeMessages, workflowRunActions } from './workflowsPageRules';

const job = (i: number, extra = {}) => ({ id: `j${i}`, name: `Job ${i}`, goal: 'fix lint', ...extra });

describe('automation center', () => {
  it('pages nine jobs into two and filters on every text field', () => {
    const jobs = Array.from({ length: 9 }, (_, i) => job(i));
    expect(pageCount(jobs.length)).toBe(2);
    expect(pageOf(jobs, 2).map((j) => j.id)).toEqual(['j8']);
    expect(pageCount(0)).toBe(1);
    expect(
      filterJobs([job(1), job(2, { expectedOutcome: 'Green BUILD' })], ' build ').map((j) => j.id),
    ).toEqual(['j2']);
  });

  it.each([
    ['running', ['pause', 'cancel']],
    ['scheduled', ['pause', 'cancel']],
    ['paused', ['resume', 'cancel']],
    ['failed', ['restart']],
  ])('a %s run offers %j', (status, controls) => {
    expect(runControls(status)).toEqual(controls);
  });

  it.each([
    ['<>:"/\\|?*', null, 'r1', '----------r1.log.txt'],
    ['  \u0001 ', null, 'r1', '--r1.log.txt'],
    ['   ', null, 'r1', 'automation-run-r1.log.txt'],
    ['', 'From run', 'r2', 'From run-r2.log.txt'],
  ])('job %j exports as %s', (name, runName, id, file) => {
    expect(exportFileName(name, runName, id)).toBe(file);
  });

  it('takes the newest run by instant and measures paused runs up to their last update', () => {
    const runs = [
      { id: 'a', jobId: 'j', status: 'completed', createdAt: '2026-01-02T00:00:00+09:00' },
      { id: 'b', jobId: 'j', status: 'failed', createdAt: '2026-01-01T16:00:00Z' },
      { id: 'c', jobId: 'k', status: 'failed', createdAt: '2027-01-01T00:00:00Z' },
    ] as RunView[];
    expect(newestRunOf(runs, 'j')?.id).toBe('b');
    const now = Date.parse('2026-01-01T02:00:00Z');
    const run = {
      id: 'r',
      jobId: 'j',
      status: 'paused',
      startedAt: '2026-01-01T00:00:00Z',
      updatedAt: '2026-01-01T00:01:05Z',
    };
    expect(elapsed(run, now)).toBe('1m 5s');
    expect(elapsed({ ...run, status: 'running' }, now)).toBe('2h 0m');
    expect(elapsed({ ...run, startedAt: null }, now)).toBe('-');
  });

  it('reads the verdict with blanks dropped', () => {
    const v = verdictParts({
      reason: '  ',
      feedback: 'Add tests',
      missingChecks: [' lint ', ' '],
      verificationSteps: [],
    });
    expect([v.conclusion, v.missing, v.steps, v.present]).toEqual(['Add tests', ['lint'], [], true]);
    expect(verdictParts(null)).toMatchObject({ conclusion: '暂无验收说明。', present: false });
  });

  it('grows a streamed message, starts it over when the CLI does, and keeps its content once done', () => {
    const event = { terminalTabId: 't', messageId: 'm', chunk: 'he', done: false };
    let list: LiveMessage[] = mergeStreamChunk([], event, 'T');
    expect(list[0]).toMatchObject({
      role: 'assistant',
      content: 'he',
      rawContent: 'he',
      contentFormat: 'log',
      isStreaming: true,
    });
    list = mergeStreamChunk(list, { ...event, chunk: 'abandoned' });
    list = mergeStreamChunk(list, { ...event, chunk: 'he', replacesText: true });
    list = mergeStreamChunk(list, { ...event, chunk: 'llo' });
    list = mergeStreamChunk(list, { ...event, chunk: 'ignored', done: true, exitCode: 0 });
    expect(list[0]).toMatchObject({ content: 'hello', rawContent: 'hello', exitCode: 0, isStreaming: false });
    const fresh = mergeStreamChunk([], { ...event, done: true, finalContent: 'all of it' }, 'T');
    expect(fresh[0]).toMatchObject({ content: 'all of it', isStreaming: false });
  });
});

describe('job editor', () => {
  const now = new Date(2026, 0, 10, 12, 0, 0).getTime();
  it.each([
    ['', { at: null }],
    ['2026-01-10T12:00:01', { error: '单次延时启动必须设置为未来时间。' }],
    ['2026-01-10T12:30', { at: new Date(2026, 0, 10, 12, 30).toISOString() }],
    ['2026-01-10 12:30', { error: '单次延时启动时间格式无效，请重新选择。' }],
    ['2026-02-30T12:30', { error: '单次延时启动时间格式无效，请重新选择。' }],
  ])('start time %j gives %j', (text, answer) => {
    expect(startTime(text, now)).toEqual(answer);
  });

  it.each([
    ['0', 1, 1],
    ['', 1, 1],
    ['abc', 1, 1],
    ['0', 0, 0],
    ['4', 1, 4],
  ])('typing %j with minimum %s gives %s', (text, min, value) => {
    expect(numberField(text, min)).toBe(value);
  });

  it('lists a picked folder that matches no workspace as a custom entry', () => {
    const draft = { ...emptyDraft(), workspaceId: '/srv/app/', projectRoot: '/srv/app/', projectName: '' };
    expect(workspaceOptions([], null, draft)).toEqual([
      { id: '/srv/app/', name: 'app', rootPath: '/srv/app/', custom: true },
    ]);
    expect(workspaceOptions([], { projectRoot: '/r', projectName: 'r' })).toEqual([
      { id: '/r', name: 'r', rootPath: '/r' },
    ]);
  });

  it('sends a loaded job without its parameters and with trimmed texts', () => {
    const loaded = draftFromJob({
      workspaceId: 'w',
      projectRoot: '/w',
      name: ' n ',
      goal: ' g ',
      expectedOutcome: 'o',
      cronExpression: null,
      parameterDefinitions: [{ key: 'x' }],
      ruleConfig: { maxRoundsPerGoal: 5 },
    });
    const sent = sentDraft(loaded);
    expect([sent.name, sent.goal, sent.cronExpression, sent.parameterDefinitions]).toEqual([
      'n',
      'g',
      '',
      [],
    ]);
    expect(sent.ruleConfig).toMatchObject({
      maxRoundsPerGoal: 5,
      maxConsecutiveFailures: 2,
      pauseOnGitPush: true,
    });
  });
});

const workflow: WorkflowRecord = {
  id: 'w',
  entryNodeId: 'A',
  defaultExecutionMode: 'claude',
  defaultPermissionProfile: 'read-only',
  nodes: [
    { id: 'A', label: 'Build', goal: 'build', executionMode: 'inherit', permissionProfile: 'full-access' },
    { id: 'B', label: 'Ship', goal: '', executionMode: 'codex', permissionProfile: 'inherit' },
    { id: 'C', label: 'Fix', goal: 'fix' },
  ],
  edges: [
    { fromNodeId: 'A', on: 'success', toNodeId: 'B' },
    { fromNodeId: 'A', on: 'fail', toNodeId: 'C' },
    { fromNodeId: 'C', on: 'success', toNodeId: 'B' },
  ],
};

describe('run canvas', () => {
  it('shows a preview run as unexecuted with every route grey', () => {
    const run: WorkflowRunRecord = { id: 'preview-w', status: 'queued', nodeRuns: [] };
    expect(canvasNodes(workflow, run).map((n) => [n.status, n.summary, n.hint])).toEqual([
      ['queued', '等待执行。', null],
      ['queued', '等待执行。', null],
      ['queued', '等待执行。', null],
    ]);
    expect(canvasEdges(workflow, run).map((e) => e.kind)).toEqual(['other', 'other', 'other']);
    const [a, b] = canvasNodes(workflow, run);
    expect([a.modeLabel, a.permissionLabel, b.modeLabel, b.permissionLabel, b.goal]).toEqual([
      '继承 · Claude',
      'full access',
      'Codex',
      '继承 · read-only',
      '未填写任务目标。',
    ]);
  });

  it('marks taken, related and other routes, and the current node', () => {
    const run: WorkflowRunRecord = {
      id: 'r',
      status: 'running',
      currentNodeId: 'C',
      nodeRuns: [{ id: 'nr-a', nodeId: 'A', status: 'failed', branchResult: 'fail' }],
    };
    expect(canvasEdges(workflow, run).map((e) => [e.id, e.kind, e.animated])).toEqual([
      ['A:success', 'other', false],
      ['A:fail', 'taken', true],
      ['C:success', 'related', true],
    ]);
    const nodes = canvasNodes(workflow, run);
    expect([nodes[2].status, nodes[2].summary, nodes[2].hint]).toEqual([
      'running',
      '当前节点正在执行。',
      '该节点正在执行，画布会在下一次轮询时刷新路径状态。',
    ]);
    expect(clickSelection(nodes[0], null)).toBe('nr-a');
    expect(clickSelection(nodes[0], 'nr-a')).toBeNull();
    expect(clickSelection(nodes[2], null)).toBeNull();
  });
});

describe('workflows page and editor data', () => {
  it('sums the latest run and offers the actions of its state', () => {
    const run = {
      id: 'r',
      status: 'paused',
      nodeRuns: ['completed', 'failed', 'paused', 'completed'].map((status, i) => ({
        id: `n${i}`,
        nodeId: `N${i}`,
        status,
      })),
    };
    expect(latestRunSummary(run)).toBe('2/4 完成 · 1 失败 · 1 等待人工');
    expect(latestRunSummary(undefined)).toBe('还没有运行记录。');
    expect(workflowRunActions('paused')).toEqual(['resume', 'cancel', 'delete']);
    expect(workflowRunActions('completed')).toEqual(['delete']);
  });

  it('narrows shared messages to the node and falls back to all of them', () => {
    const shared = [
      { id: '1', role: 'assistant' as const, content: 'a', timestamp: '', workflowNodeId: 'A' },
      { id: '2', role: 'assistant' as const, content: 'b', timestamp: '', workflowNodeId: 'B' },
    ];
    expect(
      nodeMessages({ id: 'n', nodeId: 'A', status: 'completed' }, shared, null).map((m) => m.id),
    ).toEqual(['1']);
    expect(
      nodeMessages({ id: 'n', nodeId: 'Z', status: 'completed' }, shared, null).map((m) => m.id),
    ).toEqual(['1', '2']);
  });

  it('reads stored edges into routes, names a route to a deleted node, and saves into an offered workspace', () => {
    const state = stateFromWorkflow({
      name: 'Release',
      workspaceId: 'gone',
      entryNodeId: 'A',
      nodes: [
        { id: 'A', label: 'Build', goal: 'g', expectedOutcome: 'o' },
        { id: 'B', label: 'Ship', goal: 'g', expectedOutcome: 'o' },
      ],
      edges: [
        { fromNodeId: 'A', on: 'success', toNodeId: 'B' },
        { fromNodeId: 'A', on: 'success', toNodeId: 'A' },
        { fromNodeId: 'B', on: 'fail', toNodeId: 'X' },
      ],
    });
    expect(state.nodes.map((n) => [n.successNodeId, n.failNodeId, n.layout])).toEqual([
      ['B', '', { x: 120, y: 120 }],
      ['', 'X', { x: 480, y: 120 }],
    ]);
    const offered = [{ id: 'ws', name: 'shop', rootPath: '/shop' }];
    expect(saveProblem(state, offered)).toBe('节点“Ship”的 fail 路由指向了不存在的节点。');
    expect(saveProblem(state, [])).toBe('请选择工作区。');
    const fixed = { ...state, nodes: state.nodes.map((n) => ({ ...n, failNodeId: '' })) };
    expect(saveProblem(fixed, offered)).toBeNull();
    const draft = workflowDraft(fixed, offered);
    expect([draft.workspaceId, draft.projectRoot, draft.description, draft.edges]).toEqual([
      'ws',
      '/shop',
      null,
      [{ fromNodeId: 'A', on: 'success', toNodeId: 'B' }],
    ]);
  });
});
