import { describe, expect, it } from 'vitest';
import { createPageStore } from '../store';
import type { AutomationJob, AutomationWorkflow, AutomationWorkflowRun } from '../../bridge/contract.gen';
import { partly } from '../../partly';
import { answerLater, mockBridge } from '../testSupport';

function editors(overrides: Parameters<typeof mockBridge>[0] = {}) {
  const mock = mockBridge(overrides);
  const handle = createPageStore({ bridge: mock.bridge, inPageWindow: () => false });
  return { ...mock, get: () => handle.store.getState() };
}

describe('automation editors', () => {
  it('reads the rule profile before the job, and a new job reads no job', async () => {
    const e = editors({
      getAutomationJob: async (id: string) => partly<AutomationJob>({ id, name: 'Nightly' }),
    });
    await e.get().openJobEditor('j1');
    expect(e.get().automationJobEditor).toEqual({
      loading: false,
      answer: { for: 'j1', record: { id: 'j1', name: 'Nightly' } },
    });
    await e.get().openJobEditor(null);
    expect(e.get().automationJobEditor.answer).toEqual({ for: null, record: null });
    expect(e.calls.map((c) => c.cmd)).toEqual([
      'getAutomationRuleProfile',
      'getAutomationJob',
      'getAutomationRuleProfile',
    ]);
  });

  it.each([
    ['job', '加载任务失败。'],
    ['workflow', '加载工作流失败。'],
  ])('a %s read that fails without a text reads %s', async (kind, text) => {
    const refuse = async () => {
      throw new Error('');
    };
    const e = editors({ getAutomationRuleProfile: refuse, getAutomationWorkflow: refuse });
    if (kind === 'job') await e.get().openJobEditor('j1');
    else await e.get().openWorkflowEditor('w1');
    const load = kind === 'job' ? e.get().automationJobEditor : e.get().automationWorkflowEditor;
    expect(load).toEqual({ loading: false, answer: { for: kind === 'job' ? 'j1' : 'w1', error: text } });
  });

  it('drops the answer for a workflow left for a new one, and for an editor left', async () => {
    const slow = answerLater<AutomationWorkflow>();
    const job = answerLater<AutomationJob>();
    const e = editors({
      getAutomationWorkflow: () => slow.promise,
      getAutomationJob: () => job.promise,
    });
    const reading = e.get().openWorkflowEditor('w1');
    await e.get().openWorkflowEditor(null);
    slow.answer(partly<AutomationWorkflow>({ id: 'w1' }));
    await reading;
    expect(e.get().automationWorkflowEditor.answer).toBeNull();

    const jobReading = e.get().openJobEditor('j1');
    e.get().leaveJobEditor();
    job.answer(partly<AutomationJob>({ id: 'j1' }));
    await jobReading;
    expect(e.get().automationJobEditor).toEqual({ loading: true, answer: null });
  });

  it('saves a workflow before starting its run, and starts none when only saving', async () => {
    const e = editors({
      createAutomationWorkflow: async () => partly<AutomationWorkflow>({ id: 'w-new' }),
      updateAutomationWorkflow: async (id: string) => partly<AutomationWorkflow>({ id }),
      createAutomationWorkflowRun: async () => partly<AutomationWorkflowRun>({ id: 'run-1' }),
    });
    const draft = { name: 'Release' } as never;
    expect(await e.get().saveEditedWorkflow(null, draft, true)).toEqual({
      workflowId: 'w-new',
      runId: 'run-1',
    });
    expect(await e.get().saveEditedWorkflow('w2', draft, false)).toEqual({ workflowId: 'w2', runId: null });
    expect(e.calls.map((c) => [c.cmd, c.args[0]])).toEqual([
      ['createAutomationWorkflow', { name: 'Release' }],
      ['createAutomationWorkflowRun', { workflowId: 'w-new' }],
      ['updateAutomationWorkflow', 'w2'],
    ]);
  });
});
