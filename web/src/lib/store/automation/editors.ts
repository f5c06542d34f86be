// What the job and workflow editors read and send. The draft is the editor's own; the slice keeps
// the read it starts from, and only the read asked for last lands. A save names the version it was
// edited on (the record's `updatedAt` as read, then as last saved here), so the native side merges
// it with another editor's save of the same record or refuses it with the clash.

import { Latest } from '../../requests/latest';
import { failureOr, type StoreKit } from '../storeKit';
import type { AutomationEditorActions, EditorLoad } from './state';
import { WORKFLOWS_LOAD_FAILED } from './workflowCenter';

export const JOB_LOAD_FAILED = '加载任务失败。';

type EditorKey = 'automationJobEditor' | 'automationWorkflowEditor';

export function createEditorActions(kit: StoreKit): AutomationEditorActions {
  const { bridge, get, set } = kit;
  // The `updatedAt` each record had when this page last saved it; an open resets it.
  const savedAt = new Map<string, string>();
  const editedOn = (id: string, load: EditorLoad<{ id: string; updatedAt: string } | null>) => {
    const loaded = load.answer && 'record' in load.answer ? load.answer.record : null;
    return savedAt.get(id) ?? (loaded?.id === id ? loaded.updatedAt : null);
  };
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
    openJobEditor: (jobId) => {
      if (jobId) savedAt.delete(jobId);
      return open(
        'automationJobEditor',
        jobId,
        async () => {
          await bridge.getAutomationRuleProfile();
          return jobId ? bridge.getAutomationJob(jobId) : null;
        },
        JOB_LOAD_FAILED,
        (change) => set((s) => ({ automationJobEditor: change(s.automationJobEditor) })),
      );
    },

    leaveJobEditor() {
      requests.automationJobEditor.drop();
      set({ automationJobEditor: { loading: true, answer: null } });
    },

    async saveEditedJob(jobId, job) {
      if (!jobId) return bridge.createAutomationJob(job);
      const stored = await bridge.updateAutomationJob(jobId, job, editedOn(jobId, get().automationJobEditor));
      savedAt.set(jobId, stored.updatedAt);
      return stored;
    },

    async runEditedJob(request) {
      await bridge.createAutomationRunFromJob(request);
    },

    deleteEditedJob: (jobId) => bridge.deleteAutomationJob(jobId),

    async openWorkflowEditor(workflowId) {
      if (workflowId) savedAt.delete(workflowId);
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

    async saveEditedWorkflow(workflowId, workflow, run) {
      const stored = workflowId
        ? await bridge.updateAutomationWorkflow(
            workflowId,
            workflow,
            editedOn(workflowId, get().automationWorkflowEditor),
          )
        : await bridge.createAutomationWorkflow(workflow);
      savedAt.set(stored.id, stored.updatedAt);
      if (!run) return { workflowId: stored.id, runId: null };
      const created = await bridge.createAutomationWorkflowRun({ workflowId: stored.id });
      return { workflowId: stored.id, runId: created.id };
    },
  };
}
