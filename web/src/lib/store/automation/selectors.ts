// What the automation pages read of the slice. A record asked for by id is given only while the
// slice holds that one, so a view never shows the answer for a run it has left.

import type { PageState } from '../pageTypes';

export const automationJobsOf = (s: PageState) => s.automationJobs;
export const automationRunLogOf = (s: PageState) => s.automationRunLog;
export const automationWorkflowsOf = (s: PageState) => s.automationWorkflows;
export const jobEditorLoadOf = (s: PageState) => s.automationJobEditor;
export const workflowEditorLoadOf = (s: PageState) => s.automationWorkflowEditor;

/** The job center's run detail while it is run `runId`'s. */
export const runDetailFor = (runId: string | null) => (s: PageState) => {
  const detail = s.automationRunLog.detail;
  return detail && detail.run.id === runId ? detail : null;
};

export const workflowRunShownOf = (s: PageState) => s.automationWorkflowRun;

/** The conversation of the node's run while it is run `childRunId`'s. */
export const workflowChildFor = (childRunId: string | null) => (s: PageState) => {
  const child = s.automationWorkflowChild;
  return child && child.runId === childRunId ? child : null;
};
