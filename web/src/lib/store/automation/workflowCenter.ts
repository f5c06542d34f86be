// The workflows page's data: the workflows and their runs read together, each list that answers
// replacing its own so the workflows stay usable while the runs fail; the shown run's detail and
// the conversation of the run a node started, only the newest request's answer landing; and the
// page's intents, each followed by a read of the lists. Leaving the page drops what is on its way.

import { Latest } from '../../requests/latest';
import { failureOr, type StoreKit } from '../storeKit';
import {
  initialWorkflowsData,
  type AutomationWorkflowActions,
  type AutomationWorkflowsData,
  type WorkflowRunShown,
} from './state';
import { ACTION_FAILED } from './jobCenter';

export const WORKFLOWS_LOAD_FAILED = '加载工作流失败。';

export function createWorkflowCenterActions(kit: StoreKit): AutomationWorkflowActions {
  const { bridge, get, set } = kit;
  // A leaving ends the page's session; only the newest detail and child read land.
  const session = new Latest();
  const detailRequest = new Latest();
  const childRequest = new Latest();

  const patch = (mine: number, change: (d: AutomationWorkflowsData) => Partial<AutomationWorkflowsData>) => {
    if (session.holds(mine))
      set((s) => ({ automationWorkflows: { ...s.automationWorkflows, ...change(s.automationWorkflows) } }));
  };

  /** Busy under `key` while the intent runs; the lists are read again whether it worked or not. */
  const act = async (key: string, action: () => Promise<unknown>) => {
    const mine = session.now();
    patch(mine, () => ({ busy: key }));
    try {
      await action();
    } catch (e) {
      patch(mine, () => ({ error: failureOr(e, ACTION_FAILED) }));
    } finally {
      patch(mine, () => ({ busy: null }));
      if (session.holds(mine)) await get().loadAutomationWorkflows();
    }
  };

  const RUN_ACTIONS = {
    resume: ['wf-resume', (id: string) => bridge.resumeAutomationWorkflowRun(id)],
    cancel: ['wf-cancel', (id: string) => bridge.cancelAutomationWorkflowRun(id)],
    delete: ['wf-run-delete', (id: string) => bridge.deleteAutomationWorkflowRun(id)],
  } as const;

  return {
    async loadAutomationWorkflows() {
      const mine = session.now();
      const [w, r] = await Promise.allSettled([
        bridge.listAutomationWorkflows(),
        bridge.listAutomationWorkflowRuns(null),
      ]);
      const failed = w.status === 'rejected' ? w : r.status === 'rejected' ? r : null;
      patch(mine, (d) => ({
        ...(w.status === 'fulfilled' ? { workflows: w.value } : {}),
        ...(r.status === 'fulfilled' ? { runs: r.value } : {}),
        loading: false,
        error: failed ? failureOr(failed.reason, WORKFLOWS_LOAD_FAILED) : null,
        tick: d.tick + 1,
      }));
    },

    leaveAutomationWorkflows() {
      session.drop();
      detailRequest.drop();
      childRequest.drop();
      set({
        automationWorkflows: initialWorkflowsData(),
        automationWorkflowRun: { detail: null, answeredFor: null },
        automationWorkflowChild: null,
      });
    },

    async loadWorkflowRunDetail(runId) {
      const mine = detailRequest.take();
      if (!runId) return;
      const land = (change: Partial<WorkflowRunShown>) => {
        if (detailRequest.holds(mine))
          set((s) => ({ automationWorkflowRun: { ...s.automationWorkflowRun, ...change } }));
      };
      try {
        land({ detail: await bridge.getAutomationWorkflowRunDetail(runId) });
      } catch {
        land({ detail: null });
      } finally {
        land({ answeredFor: runId });
      }
    },

    async loadWorkflowChildRun(childRunId) {
      const mine = childRequest.take();
      if (!childRunId) return;
      try {
        const d = await bridge.getAutomationRunDetail(childRunId);
        if (childRequest.holds(mine))
          set({
            automationWorkflowChild: { runId: childRunId, messages: d.conversationSession?.messages ?? [] },
          });
      } catch {
        if (childRequest.holds(mine)) set({ automationWorkflowChild: { runId: childRunId } });
      }
    },

    startWorkflowRun: (workflowId, onStarted) =>
      act(`wf-run-${workflowId}`, async () => {
        const created = await bridge.createAutomationWorkflowRun({ workflowId });
        onStarted(created.id);
      }),

    deleteWorkflow: (workflowId) =>
      act(`wf-delete-${workflowId}`, () => bridge.deleteAutomationWorkflow(workflowId)),

    controlWorkflowRun(action, runId) {
      const [prefix, call] = RUN_ACTIONS[action];
      return act(`${prefix}-${runId}`, () => call(runId));
    },
  };
}
