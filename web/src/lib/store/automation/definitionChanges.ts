// A job or workflow stored anew by another page or a cron fire, or deleted, shown at once: the
// open list holds it as stored (newest `updatedAt` first) or no longer, and an open editor of it
// receives it as a live read, onto which the editor moves its unsaved edits.

import type { StoreKit } from '../storeKit';
import type { AutomationChangeActions, EditorLoad } from './state';

export const JOB_DELETED = '这个任务已被另一个页面删除。';
export const WORKFLOW_DELETED = '这个工作流已被另一个页面删除。';

interface Definition {
  id: string;
  updatedAt: string;
  workspaceId?: string;
  workspaceRemoved?: string | null;
}

/**
 * The list with the change in it; the same list when it does not change what it shows. A change
 * carries the definition alone: the removal of its workspace the list was told stays with it.
 */
function listWith<T extends Definition>(list: T[], id: string, definition: T | null): T[] {
  const others = list.filter((d) => d.id !== id);
  if (!definition) return others.length === list.length ? list : others;
  const before = list.find((d) => d.id === id);
  const kept =
    before?.workspaceRemoved && before.workspaceId === definition.workspaceId
      ? { ...definition, workspaceRemoved: before.workspaceRemoved }
      : definition;
  const next = [...others, kept];
  return next.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

/** The editor's read replaced when it is of that record; a deletion is said as its failure. */
function editorWith<T extends Definition>(
  load: EditorLoad<T | null>,
  id: string,
  definition: T | null,
  deleted: string,
): EditorLoad<T | null> {
  const answer = load.answer;
  if (!answer || answer.for !== id || !('record' in answer)) return load;
  if (!definition) return { loading: false, answer: { for: id, error: deleted } };
  if (answer.record && answer.record.updatedAt === definition.updatedAt) return load;
  return { loading: false, answer: { for: id, record: definition, live: true } };
}

export function createDefinitionChangeActions(kit: StoreKit): AutomationChangeActions {
  const { set } = kit;
  return {
    applyAutomationJobChange({ id, definition }) {
      set((s) => ({
        automationJobs: s.automationJobs.loading
          ? s.automationJobs
          : { ...s.automationJobs, jobs: listWith(s.automationJobs.jobs, id, definition) },
        automationJobEditor: editorWith(s.automationJobEditor, id, definition, JOB_DELETED),
      }));
    },
    applyAutomationWorkflowChange({ id, definition }) {
      set((s) => ({
        automationWorkflows: s.automationWorkflows.loading
          ? s.automationWorkflows
          : {
              ...s.automationWorkflows,
              workflows: listWith(s.automationWorkflows.workflows, id, definition),
            },
        automationWorkflowEditor: editorWith(
          s.automationWorkflowEditor,
          id,
          definition,
          WORKFLOW_DELETED,
        ) as EditorLoad<typeof definition & object>,
      }));
    },
  };
}
