// The fallback's automation: jobs, workflows and runs imitated in the page, each answer in the
// contract's shape.

import { FallbackAutomation } from './automation';
import {
  jobRecord,
  ruleProfileRecord,
  runDetailRecord,
  runRecord,
  runViewRecord,
  workflowRecord,
  workflowRunDetailRecord,
  workflowRunRecord,
} from './automationRecords';
import type { Members } from './memberKit';

export function automationMembers(storage: Storage) {
  let automation: FallbackAutomation | null = null;
  const a = () => (automation ??= new FallbackAutomation(storage));
  // The imitation keeps loose records; each answer leaves in the contract's shape.
  return {
    // A browser keeps no removed workspaces.
    listAutomationJobs: async () =>
      a()
        .listJobs()
        .map((j) => ({ ...jobRecord(j), workspaceRemoved: null })),
    getAutomationJob: async (id) => jobRecord(a().getJob(id)),
    createAutomationJob: async (job) => jobRecord(a().createJob({ ...job })),
    updateAutomationJob: async (id, job) => jobRecord(a().updateJob(id, { ...job })),
    deleteAutomationJob: async (id) => a().deleteJob(id),
    listAutomationWorkflows: async () =>
      a()
        .listWorkflows()
        .map((w) => ({ ...workflowRecord(w), workspaceRemoved: null })),
    getAutomationWorkflow: async (id) => workflowRecord(a().getWorkflow(id)),
    createAutomationWorkflow: async (w) => workflowRecord(a().createWorkflow({ ...w })),
    updateAutomationWorkflow: async (id, w) => workflowRecord(a().updateWorkflow(id, { ...w })),
    deleteAutomationWorkflow: async (id) => a().deleteWorkflow(id),
    listAutomationJobRuns: async (jobId) => a().listJobRuns(jobId).map(runViewRecord),
    getAutomationRunDetail: async (id) => runDetailRecord(a().getRunDetail(id)),
    listAutomationRuns: async () => a().listRuns().map(runRecord),
    listAutomationWorkflowRuns: async (workflowId) => a().listWorkflowRuns(workflowId).map(workflowRunRecord),
    getAutomationWorkflowRunDetail: async (id) => workflowRunDetailRecord(a().getWorkflowRunDetail(id)),
    getAutomationRuleProfile: async () => ruleProfileRecord(a().getRuleProfile()),
    // One page is the only one that saves it: its own text is revision enough.
    getAutomationRuleProfileRevision: async () => ({
      revision: JSON.stringify(ruleProfileRecord(a().getRuleProfile())),
    }),
    updateAutomationRuleProfile: async (profile) => {
      const stored = ruleProfileRecord(a().updateRuleProfile(profile));
      return { revision: JSON.stringify(stored), profile: stored };
    },
    updateAutomationGoalRuleConfig: async (goalId, config) =>
      runRecord(a().updateGoalRuleConfig(goalId, config)),
    createAutomationRun: async (request) => runRecord(a().createRun({ ...request })),
    createAutomationRunFromJob: async (request) => runViewRecord(a().createRunFromJob({ ...request })),
    createAutomationWorkflowRun: async (request) => workflowRunRecord(a().createWorkflowRun({ ...request })),
    startAutomationRun: async (id) => runRecord(a().startRun(id)),
    pauseAutomationRun: async (id) => runRecord(a().pauseRun(id)),
    resumeAutomationRun: async (id) => runRecord(a().resumeRun(id)),
    resumeAutomationWorkflowRun: async (id) => workflowRunRecord(a().resumeWorkflowRun(id)),
    restartAutomationRun: async (id) => runRecord(a().restartRun(id)),
    pauseAutomationGoal: async (goalId) => runRecord(a().pauseGoal(goalId)),
    resumeAutomationGoal: async (goalId) => runRecord(a().resumeGoal(goalId)),
    cancelAutomationRun: async (id) => runRecord(a().cancelRun(id)),
    deleteAutomationRun: async (id) => a().deleteRun(id),
    cancelAutomationWorkflowRun: async (id) => workflowRunRecord(a().cancelWorkflowRun(id)),
    deleteAutomationWorkflowRun: async (id) => a().deleteWorkflowRun(id),
  } satisfies Members;
}
