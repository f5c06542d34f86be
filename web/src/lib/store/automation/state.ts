// The automation slice's state: the job center's jobs, runs and the shown run's log, the workflows
// page's workflows, runs and the shown run, and what the two editors read. Each page's part starts
// afresh when the page is left, so a page opened again shows nothing of the last visit.

import type {
  AutomationJob,
  AutomationJobChange,
  AutomationJobDraft,
  AutomationRunDetail,
  AutomationRunView,
  AutomationWorkflow,
  AutomationWorkflowChange,
  AutomationWorkflowDraft,
  AutomationWorkflowRun,
  AutomationWorkflowRunDetail,
  CreateAutomationRunFromJobRequest,
  PersistedChatMessage,
} from '../../bridge/contract.gen';
import type { PersistedConversationSession } from '../../bridge/types';
import type { LiveMessage } from './runLog';

// The run's conversation is read as the page's own message record.
export type RunDetail = Omit<AutomationRunDetail, 'conversationSession'> & {
  conversationSession: PersistedConversationSession | null;
};

export type AutomationRunControl = 'pause' | 'resume' | 'cancel' | 'restart';
export type WorkflowRunAction = 'resume' | 'cancel' | 'delete';

export interface AutomationJobsData {
  jobs: Listed<AutomationJob>[];
  runs: AutomationRunView[];
  /** Until the first read of the lists answers. */
  loading: boolean;
  /** The key of the intent under way. */
  busy: string | null;
  /** What the latest list read or intent said went wrong. */
  error: string | null;
}

export interface AutomationRunLog {
  /** The run asked for last. */
  runId: string | null;
  detail: RunDetail | null;
  /** The stored conversation as first read, with the tab's stream merged in since. */
  messages: LiveMessage[];
  loading: boolean;
  error: string | null;
}

/** A definition as its list shows it: the refusal its runs meet when its workspace was removed. */
export type Listed<T> = T & { workspaceRemoved?: string | null };

export interface AutomationWorkflowsData {
  workflows: Listed<AutomationWorkflow>[];
  runs: AutomationWorkflowRun[];
  loading: boolean;
  busy: string | null;
  error: string | null;
  /** Counts the list reads; the shown run is read again with each. */
  tick: number;
}

export interface WorkflowRunShown {
  detail: AutomationWorkflowRunDetail | null;
  /** The run the latest answer was for. */
  answeredFor: string | null;
}

/** The conversation of the run a workflow node started; without messages when the read failed. */
export interface WorkflowChildRun {
  runId: string;
  messages?: PersistedChatMessage[];
}

/**
 * An editor's read: a new answer record each time, the record read or what went wrong. `live`
 * marks the record as another page or a cron fire stored it while the editor was open.
 */
export interface EditorLoad<T> {
  loading: boolean;
  answer: { for: string | null; record: T; live?: true } | { for: string | null; error: string } | null;
}

export interface AutomationState {
  automationJobs: AutomationJobsData;
  automationRunLog: AutomationRunLog;
  automationWorkflows: AutomationWorkflowsData;
  automationWorkflowRun: WorkflowRunShown;
  automationWorkflowChild: WorkflowChildRun | null;
  /** The job read for the job editor; null for a new job. */
  automationJobEditor: EditorLoad<AutomationJob | null>;
  automationWorkflowEditor: EditorLoad<AutomationWorkflow>;
}

export interface AutomationJobActions {
  /** Both lists, each that answers replacing its own. */
  loadAutomationJobs(): Promise<void>;
  leaveAutomationJobs(): void;
  /** `onStarted` runs once the run is made, before the lists are read again. */
  runAutomationJob(jobId: string, onStarted: () => void): Promise<void>;
  controlAutomationRun(control: AutomationRunControl, runId: string): Promise<void>;
  removeAutomationJob(jobId: string, onRemoved: () => void): Promise<void>;
  removeAutomationRun(runId: string, onRemoved: () => void): Promise<void>;
  /** Where the log went, or null when saving it failed. */
  exportAutomationLog(name: string, text: string): Promise<string | null>;
  /** Reads the run's detail afresh; null shows none. */
  showAutomationRun(runId: string | null): Promise<void>;
  /** Reads the detail again while the run is still the one shown. */
  refreshAutomationRun(runId: string): Promise<void>;
  dropAutomationRunDetail(): void;
  /** Merges the tab's stream into the log until the returned stop is called. */
  followAutomationRunTab(tabId: string): () => void;
}

export interface AutomationWorkflowActions {
  loadAutomationWorkflows(): Promise<void>;
  leaveAutomationWorkflows(): void;
  /** Reads the run's detail; only the newest request's answer lands. */
  loadWorkflowRunDetail(runId: string | null): Promise<void>;
  loadWorkflowChildRun(childRunId: string | null): Promise<void>;
  startWorkflowRun(workflowId: string, onStarted: (runId: string) => void): Promise<void>;
  deleteWorkflow(workflowId: string): Promise<void>;
  controlWorkflowRun(action: WorkflowRunAction, runId: string): Promise<void>;
}

export interface AutomationEditorActions {
  openJobEditor(jobId: string | null): Promise<void>;
  leaveJobEditor(): void;
  /** `revision`: the `updatedAt` of the record the draft stands on. */
  saveEditedJob(
    jobId: string | null,
    job: AutomationJobDraft,
    revision?: string | null,
  ): Promise<AutomationJob>;
  runEditedJob(request: CreateAutomationRunFromJobRequest): Promise<void>;
  deleteEditedJob(jobId: string): Promise<void>;
  openWorkflowEditor(workflowId: string | null): Promise<void>;
  leaveWorkflowEditor(): void;
  /** The stored workflow's id, and the run's when one was started. */
  saveEditedWorkflow(
    workflowId: string | null,
    workflow: AutomationWorkflowDraft,
    run: boolean,
    revision?: string | null,
  ): Promise<{ workflowId: string; runId: string | null }>;
}

export interface AutomationChangeActions {
  /** A job or workflow stored anew (or gone) shown at once in its list and its open editor. */
  applyAutomationJobChange(change: AutomationJobChange): void;
  applyAutomationWorkflowChange(change: AutomationWorkflowChange): void;
}

export type AutomationActions = AutomationJobActions &
  AutomationWorkflowActions &
  AutomationEditorActions &
  AutomationChangeActions;

export const initialJobsData = (): AutomationJobsData => ({
  jobs: [],
  runs: [],
  loading: true,
  busy: null,
  error: null,
});

export const initialRunLog = (): AutomationRunLog => ({
  runId: null,
  detail: null,
  messages: [],
  loading: false,
  error: null,
});

export const initialWorkflowsData = (): AutomationWorkflowsData => ({
  workflows: [],
  runs: [],
  loading: true,
  busy: null,
  error: null,
  tick: 0,
});

export function initialAutomationState(): AutomationState {
  return {
    automationJobs: initialJobsData(),
    automationRunLog: initialRunLog(),
    automationWorkflows: initialWorkflowsData(),
    automationWorkflowRun: { detail: null, answeredFor: null },
    automationWorkflowChild: null,
    automationJobEditor: { loading: true, answer: null },
    automationWorkflowEditor: { loading: false, answer: null },
  };
}
