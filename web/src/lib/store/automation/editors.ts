// What the job and workflow editors read and send. The draft is the editor's own; the slice keeps
// the read it starts from, and only the read asked for last lands. A save names the version the
// editor's draft stands on (the record's `updatedAt`), so the native side merges it with another
// editor's save of the same record or refuses it with the clash.

import { Latest } from '../../requests/latest';
import { failureOr, type StoreKit } from '../storeKit';
import type { AutomationEditorActions, EditorLoad } from './state';
import { WORKFLOWS_LOAD_FAILED } from './workflowCenter';

export const JOB_LOAD_FAILED = '加载任务失败。';

type EditorKey = 'automationJobEditor' | 'automationWorkflowEditor';

export function createEditorActions(kit: StoreKit): AutomationEditorActions {
  const { bridge, set } = kit;
  const requests: Record<EditorKey, Latest> = {
    automationJobEditor: new Latest(),
    automationWorkflowEditor: new Latest(),
  };

  /** Reads one editor's record; the answer or the failure lands only for the newest request. */
  const open = async <T>(
    key: EditorKey,
    id: string | null,
    read: () => Promise<T>,
    fallback: string,
    put: (load: (current: EditorLoad<T>) => EditorLoad<T>) => void,
  ) => {
    const mine = requests[key].take();
    const land = (answer: EditorLoad<T>['answer']) => {
      if (requests[key].holds(mine)) put(() => ({ loading: false, answer }));
    };
    put((current) => ({ ...current, loading: true }));
    try {
      land({ for: id, record: await read() });
    } catch (e) {
      land({ for: id, error: failureOr(e, fallback) });
    }
  };

  return {
    openJobEditor: (jobId) =>
      open(
        'automationJobEditor',
        jobId,
        async () => {
          await bridge.getAutomationRuleProfile();
          return jobId ? bridge.getAutomationJob(jobId) : null;
        },
        JOB_LOAD_FAILED,
        (change) => set((s) => ({ automationJobEditor: change(s.automationJobEditor) })),
      ),

    leaveJobEditor() {
      requests.automationJobEditor.drop();
      set({ automationJobEditor: { loading: true, answer: null } });
    },

    saveEditedJob: (jobId, job, revision) =>
      jobId ? bridge.updateAutomationJob(jobId, job, revision) : bridge.createAutomationJob(job),

    async runEditedJob(request) {
      await bridge.createAutomationRunFromJob(request);
    },

    deleteEditedJob: (jobId) => bridge.deleteAutomationJob(jobId),

    async openWorkflowEditor(workflowId) {
      if (!workflowId) {
        // A new workflow reads nothing; an answer still on its way is for one left.
        requests.automationWorkflowEditor.drop();
        return;
      }
      await open(
        'automationWorkflowEditor',
        workflowId,
        () => bridge.getAutomationWorkflow(workflowId),
        WORKFLOWS_LOAD_FAILED,
        (change) => set((s) => ({ automationWorkflowEditor: change(s.automationWorkflowEditor) })),
      );
    },

    leaveWorkflowEditor() {
      requests.automationWorkflowEditor.drop();
      set({ automationWorkflowEditor: { loading: false, answer: null } });
    },

    async saveEditedWorkflow(workflowId, workflow, run, revision) {
      const stored = workflowId
        ? await bridge.updateAutomationWorkflow(workflowId, workflow, revision)
        : await bridge.createAutomationWorkflow(workflow);
      if (!run) return { workflowId: stored.id, runId: null };
      const created = await bridge.createAutomationWorkflowRun({ workflowId: stored.id });
      return { workflowId: stored.id, runId: created.id };
    },
  };
}
