import { describe, expect, it } from 'vitest';
import { createPageStore } from '../store';
import type {
  AutomationRunDetail,
  ListedAutomationWorkflow,
  AutomationWorkflowRun,
  AutomationWorkflowRunDetail,
} from '../../bridge/contract.gen';
import { partly } from '../../partly';
import { answerLater, mockBridge } from '../testSupport';

const workflow = (id: string) => partly<ListedAutomationWorkflow>({ id, name: `Flow ${id}` });
const runDetail = (id: string) =>
  partly<AutomationWorkflowRunDetail>({ run: { id }, workflow: null, childRuns: [] });

function page(overrides: Parameters<typeof mockBridge>[0] = {}) {
  const mock = mockBridge(overrides);
  const handle = createPageStore({ bridge: mock.bridge, inPageWindow: () => false });
  return { ...mock, get: () => handle.store.getState() };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('workflows page data', () => {
  it('keeps the workflows while the runs fail, and counts every read', async () => {
    const p = page({
      listAutomationWorkflows: async () => [workflow('w1')],
      listAutomationWorkflowRuns: async () => {
        throw new Error('');
      },
    });
    await p.get().loadAutomationWorkflows();
    await p.get().loadAutomationWorkflows();
    expect(p.get().automationWorkflows).toMatchObject({
      workflows: [workflow('w1')],
      runs: [],
      loading: false,
      error: '加载工作流失败。',
      tick: 2,
    });
  });

  it('a failed intent shows until the lists it reads again answer; a good one starts the run first', async () => {
    let lists = answerLater<ListedAutomationWorkflow[]>();
    const p = page({
      listAutomationWorkflows: () => lists.promise,
      listAutomationWorkflowRuns: async () => [],
      cancelAutomationWorkflowRun: async () => {
        throw 'already ended';
      },
      createAutomationWorkflowRun: async () => partly<AutomationWorkflowRun>({ id: 'run-9' }),
    });
    const cancelling = p.get().controlWorkflowRun('cancel', 'r1');
    expect(p.get().automationWorkflows.busy).toBe('wf-cancel-r1');
    await flush();
    expect(p.get().automationWorkflows).toMatchObject({ busy: null, error: 'already ended' });
    lists.answer([]);
    await cancelling;
    expect(p.get().automationWorkflows.error).toBeNull();

    lists = answerLater<ListedAutomationWorkflow[]>();
    const started: string[] = [];
    const starting = p.get().startWorkflowRun('w1', (id) => started.push(id));
    await flush();
    expect(started).toEqual(['run-9']);
    lists.answer([]);
    await starting;
    expect(p.calls.map((c) => c.cmd).filter((c) => !c.startsWith('list'))).toEqual([
      'cancelAutomationWorkflowRun',
      'createAutomationWorkflowRun',
    ]);
  });

  it('only the newest detail request lands, and a failed read leaves none', async () => {
    const slow = answerLater<AutomationWorkflowRunDetail>();
    const p = page({
      getAutomationWorkflowRunDetail: (id: string) => {
        if (id === 'slow') return slow.promise;
        if (id === 'broken') return Promise.reject(new Error('gone'));
        return Promise.resolve(runDetail(id));
      },
    });
    const first = p.get().loadWorkflowRunDetail('slow');
    await p.get().loadWorkflowRunDetail('r2');
    slow.answer(runDetail('slow'));
    await first;
    expect(p.get().automationWorkflowRun).toMatchObject({ detail: { run: { id: 'r2' } }, answeredFor: 'r2' });

    await p.get().loadWorkflowRunDetail('broken');
    expect(p.get().automationWorkflowRun).toEqual({ detail: null, answeredFor: 'broken' });
    // No run asks nothing and keeps what was there.
    await p.get().loadWorkflowRunDetail(null);
    expect(p.get().automationWorkflowRun.answeredFor).toBe('broken');
  });

  it("a node's run gives its messages, none when the read fails, and a late answer for another is dropped", async () => {
    const slow = answerLater<AutomationRunDetail>();
    const p = page({
      getAutomationRunDetail: (id: string) => {
        if (id === 'slow') return slow.promise;
        if (id === 'broken') return Promise.reject(new Error('gone'));
        return Promise.resolve(
          partly<AutomationRunDetail>({ conversationSession: { messages: [{ id: 'm1' }] } }),
        );
      },
    });
    await p.get().loadWorkflowChildRun('c1');
    expect(p.get().automationWorkflowChild).toEqual({ runId: 'c1', messages: [{ id: 'm1' }] });
    const late = p.get().loadWorkflowChildRun('slow');
    await p.get().loadWorkflowChildRun('broken');
    slow.answer(partly<AutomationRunDetail>({ conversationSession: null }));
    await late;
    expect(p.get().automationWorkflowChild).toEqual({ runId: 'broken' });
  });
});
