import { describe, expect, it } from 'vitest';
import type { StreamChunkEvent } from '../../bridge/types';
import { createPageStore } from '../store';
import type { ListedAutomationJob, AutomationRunDetail, AutomationRunView } from '../../bridge/contract.gen';
import { partly } from '../../partly';
import { answerLater, mockBridge } from '../testSupport';

const job = (id: string) => partly<ListedAutomationJob>({ id, name: `Job ${id}` });
const run = (id: string, status = 'running') =>
  partly<AutomationRunView>({ id, jobId: 'j1', status, terminalTabId: `tab-${id}` });
const detail = (id: string, text: string) =>
  partly<AutomationRunDetail>({
    run: { id, jobId: 'j1', status: 'running', terminalTabId: `tab-${id}` },
    conversationSession: { messages: [{ id: `m-${id}`, role: 'assistant', content: text, timestamp: 'T' }] },
  });

function center(overrides: Parameters<typeof mockBridge>[0] = {}) {
  const mock = mockBridge(overrides);
  const handle = createPageStore({ bridge: mock.bridge, inPageWindow: () => false });
  return { ...mock, get: () => handle.store.getState() };
}

describe('job center data', () => {
  it('keeps the list that answered, says what failed, and the next good read clears an intent failure', async () => {
    let runsFail = true;
    const c = center({
      listAutomationJobs: async () => [job('j1')],
      listAutomationJobRuns: async () => {
        if (runsFail) throw new Error('runs are gone');
        return [run('r1')];
      },
      pauseAutomationRun: async () => {
        throw 'no such run';
      },
    });
    await c.get().loadAutomationJobs();
    expect(c.get().automationJobs).toMatchObject({ jobs: [job('j1')], runs: [], loading: false });
    expect(c.get().automationJobs.error).toBe('runs are gone');

    runsFail = false;
    await c.get().controlAutomationRun('pause', 'r1');
    expect(c.get().automationJobs).toMatchObject({ error: 'no such run', busy: null });
    await c.get().loadAutomationJobs();
    expect(c.get().automationJobs).toMatchObject({ runs: [run('r1')], error: null });
  });

  it.each([
    [new Error(''), '加载自动化任务失败。'],
    [{ code: 7 }, '加载自动化任务失败。'],
    ['refused', 'refused'],
  ])('a list read rejected with %j reads %s', async (reason, text) => {
    const c = center({
      listAutomationJobs: async () => {
        throw reason;
      },
    });
    await c.get().loadAutomationJobs();
    expect(c.get().automationJobs.error).toBe(text);
  });

  it('an intent that worked reads the lists again and then calls back in that order', async () => {
    const c = center({ listAutomationJobs: async () => [job('j1')], listAutomationJobRuns: async () => [] });
    const order: string[] = [];
    await c.get().runAutomationJob('j1', () => order.push(`started after ${c.calls.length} calls`));
    expect(c.calls.map((x) => x.cmd)).toEqual([
      'createAutomationRunFromJob',
      'listAutomationJobs',
      'listAutomationJobRuns',
    ]);
    expect(order).toEqual(['started after 1 calls']);
  });

  it('shows only the run asked for last, and merges only its own tab into the log', async () => {
    const first = answerLater<AutomationRunDetail>();
    let push: (e: StreamChunkEvent) => void = () => {};
    const c = center({
      getAutomationRunDetail: (id: string) =>
        id === 'old' ? first.promise : Promise.resolve(detail(id, 'hi')),
      onStream: async (listener: (e: StreamChunkEvent) => void) => {
        push = listener;
        return () => {};
      },
    });
    const leaving = c.get().showAutomationRun('old');
    await c.get().showAutomationRun('new');
    first.answer(detail('old', 'stale'));
    await leaving;
    await c.get().refreshAutomationRun('old');
    expect(c.get().automationRunLog).toMatchObject({ runId: 'new', loading: false, error: null });
    expect(c.get().automationRunLog.detail?.run.id).toBe('new');

    const stop = c.get().followAutomationRunTab('tab-new');
    await Promise.resolve();
    const chunk = { messageId: 'live', chunk: 'abc', done: false } as StreamChunkEvent;
    push({ ...chunk, terminalTabId: 'tab-other' });
    push({ ...chunk, terminalTabId: 'tab-new' });
    stop();
    expect(c.get().automationRunLog.messages.map((m) => m.rawContent ?? m.content)).toEqual(['hi', 'abc']);
  });

  it('a failed first read shows no detail; leaving drops the lists and intents still on their way', async () => {
    const lists = answerLater<ListedAutomationJob[]>();
    const made = answerLater<AutomationRunView>();
    const c = center({
      createAutomationRunFromJob: () => made.promise,
      getAutomationRunDetail: async () => {
        throw new Error('');
      },
      listAutomationJobs: () => lists.promise,
      listAutomationJobRuns: async () => [],
    });
    await c.get().showAutomationRun('r1');
    expect(c.get().automationRunLog).toMatchObject({
      detail: null,
      error: '加载运行详情失败。',
      loading: false,
    });

    const reading = c.get().loadAutomationJobs();
    c.get().leaveAutomationJobs();
    lists.answer([job('late')]);
    await reading;
    expect(c.get().automationJobs).toMatchObject({ jobs: [], loading: true });
    expect(c.get().automationRunLog).toMatchObject({ runId: null, error: null });

    const running = c.get().runAutomationJob('j1', () => {});
    c.get().leaveAutomationJobs();
    made.answer(partly<AutomationRunView>({}));
    await running;
    expect(c.get().automationJobs).toMatchObject({ busy: null, loading: true });
    expect(c.calls.filter((x) => x.cmd === 'listAutomationJobs')).toHaveLength(1);
  });
});
