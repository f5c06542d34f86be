// The automation records as the native side writes them. The fallback keeps its jobs and runs as
// loose objects read back from local storage; every answer leaves through these shapes, each listing
// all of its record's fields, so a field the contract renames or adds fails tsc here.

import type {
  AutomationEvent,
  AutomationGoal,
  AutomationGoalRuleConfig,
  AutomationJob,
  AutomationJudgeAssessment,
  AutomationObjectiveSignals,
  AutomationParameterDefinition,
  AutomationRuleProfile,
  AutomationRun,
  AutomationRunView,
  AutomationValidationResult,
  AutomationWorkflow,
  AutomationWorkflowEdge,
  AutomationWorkflowNode,
  AutomationWorkflowNodeRun,
  AutomationWorkflowRun,
  AutomationRunDetail,
  AutomationWorkflowRunDetail,
} from '../bridge/contract.gen';
import { ruleConfigDefaults } from '../automationRules';
import { isObj, list, shaped, type Obj } from './shaped';
import { sessionRecord } from './terminalRecords';

export const objectiveSignals = (kept?: unknown): AutomationObjectiveSignals =>
  shaped<AutomationObjectiveSignals>(kept, {
    exitCode: null,
    checksPassed: false,
    checksFailed: false,
    artifactsProduced: false,
    filesChanged: 0,
    policyBlocks: [],
  });

export const judgeAssessment = (kept?: unknown): AutomationJudgeAssessment =>
  shaped<AutomationJudgeAssessment>(kept, {
    madeProgress: false,
    expectedOutcomeMet: false,
    suggestedDecision: null,
    reason: null,
  });

export const validationResult = (kept?: unknown): AutomationValidationResult =>
  shaped<AutomationValidationResult>(kept, {
    decision: null,
    reason: null,
    feedback: null,
    evidenceSummary: null,
    missingChecks: [],
    verificationSteps: [],
    madeProgress: false,
    expectedOutcomeMet: false,
  });

export const ruleConfigRecord = (kept: unknown): AutomationGoalRuleConfig =>
  shaped<AutomationGoalRuleConfig>(kept, ruleConfigDefaults);

export const ruleProfileRecord = (kept: unknown): AutomationRuleProfile =>
  shaped<AutomationRuleProfile>(kept, { id: '', label: '', ...ruleConfigRecord(kept) });

const eventRecord = (kept: unknown): AutomationEvent =>
  shaped<AutomationEvent>(kept, {
    id: '',
    runId: '',
    goalId: null,
    level: 'info',
    title: '',
    detail: '',
    createdAt: '',
  });

const parameterRecord = (kept: unknown): AutomationParameterDefinition =>
  shaped<AutomationParameterDefinition>(kept, {
    id: '',
    key: '',
    label: '',
    kind: 'string',
    description: null,
    required: false,
    options: [],
    defaultValue: null,
  });

export function jobRecord(kept: Obj): AutomationJob {
  const job = shaped<AutomationJob>(kept, {
    id: '',
    workspaceId: '',
    projectRoot: '',
    projectName: '',
    name: '',
    description: null,
    goal: '',
    expectedOutcome: '',
    defaultExecutionMode: 'auto',
    permissionProfile: 'standard',
    ruleConfig: null,
    parameterDefinitions: [],
    defaultParameterValues: {},
    cronExpression: null,
    lastTriggeredAt: null,
    emailNotificationEnabled: false,
    enabled: true,
    createdAt: '',
    updatedAt: '',
  });
  return {
    ...job,
    ruleConfig: isObj(kept.ruleConfig) ? ruleConfigRecord(kept.ruleConfig) : null,
    parameterDefinitions: list(kept.parameterDefinitions, parameterRecord),
  };
}

const goalRecord = (kept: unknown): AutomationGoal => {
  const goal = shaped<AutomationGoal>(kept, {
    id: '',
    runId: '',
    title: '',
    goal: '',
    expectedOutcome: '',
    executionMode: 'auto',
    lifecycleStatus: 'queued',
    outcomeStatus: 'unknown',
    attentionStatus: 'none',
    resolutionCode: 'queued',
    statusSummary: null,
    objectiveSignals: objectiveSignals(),
    judgeAssessment: judgeAssessment(),
    validationResult: validationResult(),
    status: 'queued',
    position: 0,
    roundCount: 0,
    consecutiveFailureCount: 0,
    noProgressRounds: 0,
    ruleConfig: ruleConfigRecord(null),
    lastOwnerCli: null,
    resultSummary: null,
    latestProgressSummary: null,
    nextInstruction: null,
    requiresAttentionReason: null,
    relevantFiles: [],
    syntheticTerminalTabId: '',
    lastExitCode: null,
    startedAt: null,
    completedAt: null,
    updatedAt: '',
  });
  return {
    ...goal,
    objectiveSignals: objectiveSignals(goal.objectiveSignals),
    judgeAssessment: judgeAssessment(goal.judgeAssessment),
    validationResult: validationResult(goal.validationResult),
    ruleConfig: ruleConfigRecord(goal.ruleConfig),
  };
};

const RUN_STATE = {
  workspaceId: '',
  projectRoot: '',
  projectName: '',
  permissionProfile: 'standard',
  parameterValues: {},
  runNumber: null,
  jobId: null,
  lifecycleStatus: 'queued',
  outcomeStatus: 'unknown',
  attentionStatus: 'none',
  resolutionCode: 'not_evaluated',
  statusSummary: null,
  objectiveSignals: objectiveSignals(),
  judgeAssessment: judgeAssessment(),
  validationResult: validationResult(),
  status: 'draft',
  scheduledStartAt: null,
  startedAt: null,
  completedAt: null,
  summary: null,
  createdAt: '',
  updatedAt: '',
};

export function runRecord(kept: Obj): AutomationRun {
  const run = shaped<AutomationRun>(kept, {
    id: '',
    ...RUN_STATE,
    jobName: null,
    triggerSource: null,
    workflowRunId: null,
    workflowNodeId: null,
    ruleProfileId: '',
    goals: [],
    events: [],
  });
  return {
    ...run,
    objectiveSignals: objectiveSignals(run.objectiveSignals),
    judgeAssessment: judgeAssessment(run.judgeAssessment),
    validationResult: validationResult(run.validationResult),
    goals: list(run.goals, goalRecord),
    events: list(run.events, eventRecord),
  };
}

export function runViewRecord(kept: Obj): AutomationRunView {
  const view = shaped<AutomationRunView>(kept, {
    id: '',
    ...RUN_STATE,
    jobName: '',
    executionMode: 'auto',
    triggerSource: 'manual',
    displayStatus: 'unknown',
    requiresAttentionReason: null,
    relevantFiles: [],
    lastExitCode: null,
    terminalTabId: null,
  });
  return {
    ...view,
    objectiveSignals: objectiveSignals(view.objectiveSignals),
    judgeAssessment: judgeAssessment(view.judgeAssessment),
    validationResult: validationResult(view.validationResult),
  };
}

const nodeRecord = (kept: unknown): AutomationWorkflowNode =>
  shaped<AutomationWorkflowNode>(kept, {
    id: '',
    label: '',
    goal: '',
    expectedOutcome: '',
    executionMode: 'inherit',
    permissionProfile: 'inherit',
    reuseSession: true,
    layout: null,
    jobId: null,
  });

const edgeRecord = (kept: unknown): AutomationWorkflowEdge =>
  shaped<AutomationWorkflowEdge>(kept, { fromNodeId: '', on: 'fail', toNodeId: '' });

export function workflowRecord(kept: Obj): AutomationWorkflow {
  const workflow = shaped<AutomationWorkflow>(kept, {
    id: '',
    workspaceId: '',
    projectRoot: '',
    projectName: '',
    name: '',
    description: null,
    cronExpression: null,
    lastTriggeredAt: null,
    emailNotificationEnabled: false,
    enabled: true,
    entryNodeId: '',
    defaultContextStrategy: 'resume-per-cli',
    defaultExecutionMode: 'auto',
    defaultPermissionProfile: 'standard',
    nodes: [],
    edges: [],
    createdAt: '',
    updatedAt: '',
  });
  return { ...workflow, nodes: list(workflow.nodes, nodeRecord), edges: list(workflow.edges, edgeRecord) };
}

const nodeRunRecord = (kept: unknown): AutomationWorkflowNodeRun =>
  shaped<AutomationWorkflowNodeRun>(kept, {
    id: '',
    workflowRunId: '',
    nodeId: '',
    label: '',
    goal: '',
    automationRunId: null,
    status: 'queued',
    branchResult: null,
    usedCli: null,
    transportSession: null,
    statusSummary: null,
    startedAt: null,
    completedAt: null,
    updatedAt: '',
  });

export function workflowRunRecord(kept: Obj): AutomationWorkflowRun {
  const run = shaped<AutomationWorkflowRun>(kept, {
    id: '',
    workflowId: '',
    workflowName: '',
    triggerSource: 'manual',
    workspaceId: '',
    projectRoot: '',
    projectName: '',
    status: 'scheduled',
    statusSummary: null,
    scheduledStartAt: null,
    sharedTerminalTabId: '',
    entryNodeId: '',
    currentNodeId: null,
    emailNotificationEnabled: false,
    cliSessions: [],
    nodeRuns: [],
    events: [],
    startedAt: null,
    completedAt: null,
    createdAt: '',
    updatedAt: '',
  });
  return { ...run, nodeRuns: list(run.nodeRuns, nodeRunRecord), events: list(run.events, eventRecord) };
}

export function runDetailRecord(kept: Obj): AutomationRunDetail {
  return {
    run: runViewRecord(isObj(kept.run) ? kept.run : {}),
    job: isObj(kept.job) ? jobRecord(kept.job) : null,
    ruleConfig: ruleConfigRecord(kept.ruleConfig),
    goal: typeof kept.goal === 'string' ? kept.goal : '',
    expectedOutcome: typeof kept.expectedOutcome === 'string' ? kept.expectedOutcome : '',
    events: list(kept.events, eventRecord),
    conversationSession: sessionRecord(kept.conversationSession),
    // A page keeps no task kernel.
    taskContext: null,
  };
}

export function workflowRunDetailRecord(kept: Obj): AutomationWorkflowRunDetail {
  return {
    run: workflowRunRecord(isObj(kept.run) ? kept.run : {}),
    workflow: isObj(kept.workflow) ? workflowRecord(kept.workflow) : null,
    childRuns: list(kept.childRuns, (r) => runViewRecord(isObj(r) ? r : {})),
    conversationSession: sessionRecord(kept.conversationSession),
    taskContext: null,
  };
}
