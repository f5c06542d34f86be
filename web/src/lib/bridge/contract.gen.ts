// Generated from `quarrow-invoke --describe` by scripts/contract: edit the native records and
// commands, never this file.

export interface AcpCapabilities {
  cliId: string;
  model: AcpCapabilityGroup;
  permissions: AcpCapabilityGroup;
  effort: AcpCapabilityGroup;
}

export interface AcpCapabilityGroup {
  supported: boolean;
  options: AcpCapabilityOption[];
  note: string | null;
}

export interface AcpCapabilityOption {
  value: string;
  label: string;
  description: string | null;
  source: string;
}

export interface AcpCommand {
  kind: string;
  args: string[];
  rawInput: string;
}

export interface AcpCommandDescriptor {
  kind: string;
  slash: string;
  label: string;
  description: string;
  argsHint: string | null;
  execution: string;
  supportedClis: string[];
}

export interface AcpCommandResult {
  success: boolean;
  output: string;
  sideEffects: AcpSideEffect[];
}

export interface AcpSession {
  model: Record<string, string>;
  permissionMode: Record<string, string>;
  effortLevel: string | null;
  planMode: boolean;
  fastMode: boolean;
}

export type AcpSideEffect =
  | ({ type: 'modelChanged' } & AcpSideEffectModelChanged)
  | ({ type: 'permissionChanged' } & AcpSideEffectPermissionChanged)
  | ({ type: 'effortChanged' } & AcpSideEffectEffortChanged)
  | ({ type: 'planModeToggled' } & AcpSideEffectPlanModeToggled)
  | ({ type: 'historyCleared' } & AcpSideEffectHistoryCleared)
  | ({ type: 'contextCompacted' } & AcpSideEffectContextCompacted)
  | ({ type: 'conversationRewound' } & AcpSideEffectConversationRewound)
  | ({ type: 'uiNotification' } & AcpSideEffectUiNotification);

export type AcpSideEffectContextCompacted = Record<never, never>;

export interface AcpSideEffectConversationRewound {
  removed_turns: number;
}

export interface AcpSideEffectEffortChanged {
  level: string;
}

export type AcpSideEffectHistoryCleared = Record<never, never>;

export interface AcpSideEffectModelChanged {
  cli_id: string;
  model: string;
}

export interface AcpSideEffectPermissionChanged {
  cli_id: string;
  mode: string;
}

export interface AcpSideEffectPlanModeToggled {
  active: boolean;
}

export interface AcpSideEffectUiNotification {
  message: string;
}

export interface ActivityItem {
  id: string;
  time: string;
  tone: string;
  title: string;
  detail: string;
}

export interface AgentCard {
  id: string;
  label: string;
  mode: string;
  status: string;
  specialty: string;
  summary: string;
  pendingAction: string;
  sessionRef: string;
  lastSync: string;
  runtime: AgentRuntime;
}

export interface AgentContext {
  agentId: string;
  conversationHistory: ConversationTurn[];
  totalTokenEstimate: number;
}

export interface AgentPromptRequest {
  agentId: string;
  prompt: string;
}

export interface AgentResourceGroup {
  supported: boolean;
  items: AgentResourceItem[];
  error: string | null;
}

export interface AgentResourceItem {
  name: string;
  enabled: boolean;
  version: string | null;
  source: string | null;
  detail: string | null;
}

export interface AgentRuntime {
  installed: boolean;
  commandPath: string | null;
  version: string | null;
  lastError: string | null;
  resources: AgentRuntimeResources;
}

export interface AgentRuntimeResources {
  mcp: AgentResourceGroup;
  plugin: AgentResourceGroup;
  extension: AgentResourceGroup;
  skill: AgentResourceGroup;
}

export interface AgentTransportSession {
  cliId: string;
  kind: string;
  threadId: string | null;
  turnId: string | null;
  model: string | null;
  permissionMode: string | null;
  contextWindowTokens: number | null;
  lastSyncAt: string | null;
}

export interface AgentTransportSessionInput {
  cliId: string;
  kind: string;
  threadId?: string | null;
  turnId?: string | null;
  model?: string | null;
  permissionMode?: string | null;
  contextWindowTokens?: number | null;
  lastSyncAt?: string | null;
}

export interface ApiChatAttachment {
  id: string;
  kind: string;
  fileName: string;
  mediaType?: string | null;
  source: string;
  displayPath?: string | null;
}

export interface ApiChatGenerationMeta {
  serviceType: ServiceType;
  providerId: string;
  modelId: string;
  providerName?: string | null;
  modelLabel?: string | null;
  requestedAt?: string | null;
  completedAt?: string | null;
}

export interface ApiChatMessage {
  id: string;
  role: string;
  content: string;
  timestamp: string;
  error?: boolean | null;
  attachments?: ApiChatAttachment[] | null;
}

export interface ApiChatReply {
  selection: ApiChatSelection;
  message: ApiChatReplyMessage;
}

export interface ApiChatReplyMessage {
  id: string;
  role: string;
  content: string;
  timestamp: string;
  error?: boolean | null;
  generationMeta?: ApiChatGenerationMeta | null;
  rawContent?: string | null;
  contentFormat?: ContentFormat | null;
  blocks?: ChatMessageBlock[] | null;
  durationMs?: number | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
}

export interface ApiChatRequest {
  selection: ApiChatSelection;
  messages: ApiChatMessage[];
  streamId?: string | null;
}

export interface ApiChatSelection {
  serviceType: ServiceType;
  providerId: string;
  modelId: string;
}

export interface ApiChatStreamEvent {
  streamId: string;
  messageId: string;
  chunk: string;
  done: boolean;
  reasoning?: boolean | null;
  rawContent?: string | null;
  content?: string | null;
  contentFormat?: ContentFormat | null;
  blocks?: ChatMessageBlock[] | null;
  durationMs?: number | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
}

export interface AppSettings {
  cliPaths: CliPaths;
  sshConnections: SshConnectionConfig[];
  customAgents: CustomAgentConfig[];
  customPrompts: CustomPromptTemplate[];
  defaultNewWorkspaceCli: string;
  projectRoot: string;
  maxTurnsPerAgent: number;
  maxOutputCharsPerTurn: number;
  modelChatContextTurnLimit: number;
  processTimeoutMs: number;
  externalLinkBrowser: string;
  notifyOnTerminalCompletion: boolean;
  notificationConfig: NotificationConfig;
  updateConfig: UpdateConfig;
  openaiCompatibleProviders: ModelProviderConfig[];
  claudeProviders: ModelProviderConfig[];
  geminiProviders: ModelProviderConfig[];
}

export interface AppSettingsInput {
  cliPaths: CliPaths;
  sshConnections?: SshConnectionConfigInput[];
  customAgents?: CustomAgentConfigInput[];
  customPrompts?: CustomPromptTemplateInput[];
  defaultNewWorkspaceCli?: string;
  projectRoot: string;
  maxTurnsPerAgent: number;
  maxOutputCharsPerTurn: number;
  modelChatContextTurnLimit?: number;
  processTimeoutMs: number;
  externalLinkBrowser?: string;
  notifyOnTerminalCompletion?: boolean;
  notificationConfig?: NotificationConfigInput;
  updateConfig?: UpdateConfigInput;
  openaiCompatibleProviders?: ModelProviderConfigInput[];
  claudeProviders?: ModelProviderConfigInput[];
  geminiProviders?: ModelProviderConfigInput[];
}

export interface AppStateDto {
  workspace: WorkspaceState;
  agents: AgentCard[];
  artifacts: ReviewArtifact[];
  activity: ActivityItem[];
  terminalByAgent: Record<string, TerminalLine[]>;
  environment: EnvironmentState;
}

export interface AssistantApprovalResult {
  applied: boolean;
}

export type AttachmentKind = 'image' | 'fileReference';

export interface AutoOrchestrationRequest {
  terminalTabId: string;
  workspaceId: string;
  assistantMessageId: string;
  prompt: string;
  projectRoot: string;
  projectName: string;
  recentTurns?: ChatContextTurn[];
  planMode: boolean;
  fastMode: boolean;
  effortLevel?: string | null;
  modelOverrides?: Record<string, string>;
  permissionOverrides?: Record<string, string>;
}

export interface AutomationEvent {
  id: string;
  runId: string;
  goalId: string | null;
  level: string;
  title: string;
  detail: string;
  createdAt: string;
}

export interface AutomationGoal {
  id: string;
  runId: string;
  title: string;
  goal: string;
  expectedOutcome: string;
  executionMode: string;
  lifecycleStatus: string;
  outcomeStatus: string;
  attentionStatus: string;
  resolutionCode: string;
  statusSummary: string | null;
  objectiveSignals: AutomationObjectiveSignals;
  judgeAssessment: AutomationJudgeAssessment;
  validationResult: AutomationValidationResult;
  status: string;
  position: number;
  roundCount: number;
  consecutiveFailureCount: number;
  noProgressRounds: number;
  ruleConfig: AutomationGoalRuleConfig;
  lastOwnerCli: string | null;
  resultSummary: string | null;
  latestProgressSummary: string | null;
  nextInstruction: string | null;
  requiresAttentionReason: string | null;
  relevantFiles: string[];
  syntheticTerminalTabId: string;
  lastExitCode: number | null;
  startedAt: string | null;
  completedAt: string | null;
  updatedAt: string;
}

export interface AutomationGoalDraft {
  title?: string | null;
  goal: string;
  expectedOutcome: string;
  executionMode?: string;
  ruleConfig?: AutomationGoalRuleConfig | null;
}

export interface AutomationGoalRuleConfig {
  allowAutoSelectStrategy: boolean;
  allowSafeWorkspaceEdits: boolean;
  allowSafeChecks: boolean;
  pauseOnCredentials: boolean;
  pauseOnExternalInstalls: boolean;
  pauseOnDestructiveCommands: boolean;
  pauseOnGitPush: boolean;
  maxRoundsPerGoal: number;
  maxConsecutiveFailures: number;
  maxNoProgressRounds: number;
}

export interface AutomationJob {
  id: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  name: string;
  description: string | null;
  goal: string;
  expectedOutcome: string;
  defaultExecutionMode: string;
  permissionProfile: string;
  ruleConfig: AutomationGoalRuleConfig | null;
  parameterDefinitions: AutomationParameterDefinition[];
  defaultParameterValues: Record<string, unknown>;
  cronExpression: string | null;
  lastTriggeredAt: string | null;
  emailNotificationEnabled: boolean;
  enabled: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface AutomationJobChange {
  id: string;
  definition: AutomationJob | null;
}

export interface AutomationJobDraft {
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  name: string;
  description?: string | null;
  goal: string;
  expectedOutcome: string;
  defaultExecutionMode?: string;
  permissionProfile?: string;
  ruleConfig?: AutomationGoalRuleConfig;
  parameterDefinitions?: AutomationParameterDefinitionInput[];
  defaultParameterValues?: Record<string, unknown>;
  cronExpression?: string | null;
  emailNotificationEnabled?: boolean;
  enabled?: boolean;
}

export interface AutomationJudgeAssessment {
  madeProgress: boolean;
  expectedOutcomeMet: boolean;
  suggestedDecision: string | null;
  reason: string | null;
}

export interface AutomationObjectiveSignals {
  exitCode: number | null;
  checksPassed: boolean;
  checksFailed: boolean;
  artifactsProduced: boolean;
  filesChanged: number;
  policyBlocks: string[];
}

export interface AutomationParameterDefinition {
  id: string;
  key: string;
  label: string;
  kind: string;
  description: string | null;
  required: boolean;
  options: string[];
  defaultValue: unknown | null;
}

export interface AutomationParameterDefinitionInput {
  id: string;
  key: string;
  label: string;
  kind?: string;
  description?: string | null;
  required?: boolean;
  options?: string[];
  defaultValue?: unknown | null;
}

export interface AutomationRuleProfile {
  id: string;
  label: string;
  allowAutoSelectStrategy: boolean;
  allowSafeWorkspaceEdits: boolean;
  allowSafeChecks: boolean;
  pauseOnCredentials: boolean;
  pauseOnExternalInstalls: boolean;
  pauseOnDestructiveCommands: boolean;
  pauseOnGitPush: boolean;
  maxRoundsPerGoal: number;
  maxConsecutiveFailures: number;
  maxNoProgressRounds: number;
}

export interface AutomationRun {
  id: string;
  jobId: string | null;
  jobName: string | null;
  triggerSource: string | null;
  runNumber: number | null;
  workflowRunId: string | null;
  workflowNodeId: string | null;
  permissionProfile: string;
  parameterValues: Record<string, unknown>;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  ruleProfileId: string;
  lifecycleStatus: string;
  outcomeStatus: string;
  attentionStatus: string;
  resolutionCode: string;
  statusSummary: string | null;
  objectiveSignals: AutomationObjectiveSignals;
  judgeAssessment: AutomationJudgeAssessment;
  validationResult: AutomationValidationResult;
  status: string;
  scheduledStartAt: string | null;
  startedAt: string | null;
  completedAt: string | null;
  summary: string | null;
  createdAt: string;
  updatedAt: string;
  goals: AutomationGoal[];
  events: AutomationEvent[];
}

export interface AutomationRunDetail {
  run: AutomationRunView;
  job: AutomationJob | null;
  ruleConfig: AutomationGoalRuleConfig;
  goal: string;
  expectedOutcome: string;
  events: AutomationEvent[];
  conversationSession: PersistedConversationSession | null;
  taskContext: TaskContext | null;
}

export interface AutomationRunView {
  id: string;
  jobId: string | null;
  jobName: string;
  projectName: string;
  projectRoot: string;
  workspaceId: string;
  executionMode: string;
  permissionProfile: string;
  triggerSource: string;
  runNumber: number | null;
  status: string;
  displayStatus: string;
  lifecycleStatus: string;
  outcomeStatus: string;
  attentionStatus: string;
  resolutionCode: string;
  statusSummary: string | null;
  summary: string | null;
  requiresAttentionReason: string | null;
  objectiveSignals: AutomationObjectiveSignals;
  judgeAssessment: AutomationJudgeAssessment;
  validationResult: AutomationValidationResult;
  relevantFiles: string[];
  lastExitCode: number | null;
  terminalTabId: string | null;
  parameterValues: Record<string, unknown>;
  scheduledStartAt: string | null;
  startedAt: string | null;
  completedAt: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface AutomationValidationResult {
  decision: string | null;
  reason: string | null;
  feedback: string | null;
  evidenceSummary: string | null;
  missingChecks: string[];
  verificationSteps: string[];
  madeProgress: boolean;
  expectedOutcomeMet: boolean;
}

export interface AutomationWorkflow {
  id: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  name: string;
  description: string | null;
  cronExpression: string | null;
  lastTriggeredAt: string | null;
  emailNotificationEnabled: boolean;
  enabled: boolean;
  entryNodeId: string;
  defaultContextStrategy: string;
  defaultExecutionMode: string;
  defaultPermissionProfile: string;
  nodes: AutomationWorkflowNode[];
  edges: AutomationWorkflowEdge[];
  createdAt: string;
  updatedAt: string;
}

export interface AutomationWorkflowChange {
  id: string;
  definition: AutomationWorkflow | null;
}

export interface AutomationWorkflowDraft {
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  name: string;
  description?: string | null;
  cronExpression?: string | null;
  emailNotificationEnabled?: boolean;
  enabled?: boolean;
  entryNodeId?: string | null;
  defaultContextStrategy?: string;
  defaultExecutionMode?: string;
  defaultPermissionProfile?: string;
  nodes: AutomationWorkflowNodeDraft[];
  edges?: AutomationWorkflowEdgeDraft[];
}

export interface AutomationWorkflowEdge {
  fromNodeId: string;
  on: string;
  toNodeId: string;
}

export interface AutomationWorkflowEdgeDraft {
  fromNodeId: string;
  on: string;
  toNodeId: string;
}

export interface AutomationWorkflowNode {
  id: string;
  label: string;
  goal: string;
  expectedOutcome: string;
  executionMode: string;
  permissionProfile: string;
  reuseSession: boolean;
  layout: AutomationWorkflowNodeLayout | null;
  jobId: string | null;
}

export interface AutomationWorkflowNodeDraft {
  id?: string | null;
  label?: string | null;
  goal?: string;
  expectedOutcome?: string;
  executionMode?: string;
  permissionProfile?: string;
  reuseSession?: boolean;
  layout?: AutomationWorkflowNodeLayout | null;
  jobId?: string | null;
}

export interface AutomationWorkflowNodeLayout {
  x: number;
  y: number;
}

export interface AutomationWorkflowNodeRun {
  id: string;
  workflowRunId: string;
  nodeId: string;
  label: string;
  goal: string;
  automationRunId: string | null;
  status: string;
  branchResult: string | null;
  usedCli: string | null;
  transportSession: WorkflowCliSessionRef | null;
  statusSummary: string | null;
  startedAt: string | null;
  completedAt: string | null;
  updatedAt: string;
}

export interface AutomationWorkflowRun {
  id: string;
  workflowId: string;
  workflowName: string;
  triggerSource: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  status: string;
  statusSummary: string | null;
  scheduledStartAt: string | null;
  sharedTerminalTabId: string;
  entryNodeId: string;
  currentNodeId: string | null;
  emailNotificationEnabled: boolean;
  cliSessions: WorkflowCliSessionRef[];
  nodeRuns: AutomationWorkflowNodeRun[];
  events: AutomationEvent[];
  startedAt: string | null;
  completedAt: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface AutomationWorkflowRunDetail {
  run: AutomationWorkflowRun;
  workflow: AutomationWorkflow | null;
  childRuns: AutomationRunView[];
  conversationSession: PersistedConversationSession | null;
  taskContext: TaskContext | null;
}

export interface AvailableUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  body: string;
  date: string;
}

export type BuildStatus = 'unknown' | 'passing' | 'failing';

export interface ChatContextTurn {
  cliId: string;
  userPrompt: string;
  assistantReply: string;
  timestamp: string;
}

export interface ChatImageArtifact {
  id: string;
  fileName: string;
  mediaType: string;
  path: string;
  source: string | null;
  alt: string | null;
  sizeBytes: number | null;
}

export interface ChatImageArtifactInput {
  id: string;
  fileName: string;
  mediaType: string;
  path: string;
  source?: string | null;
  alt?: string | null;
  sizeBytes?: number | null;
}

export type ChatMessageBlock =
  | ({ kind: 'text' } & ChatMessageBlockText)
  | ({ kind: 'reasoning' } & ChatMessageBlockReasoning)
  | ({ kind: 'command' } & ChatMessageBlockCommand)
  | ({ kind: 'fileChange' } & ChatMessageBlockFileChange)
  | ({ kind: 'tool' } & ChatMessageBlockTool)
  | ({ kind: 'subagent' } & ChatMessageBlockSubagent)
  | ({ kind: 'approvalRequest' } & ChatMessageBlockApprovalRequest)
  | ({ kind: 'orchestrationPlan' } & ChatMessageBlockOrchestrationPlan)
  | ({ kind: 'orchestrationStep' } & ChatMessageBlockOrchestrationStep)
  | ({ kind: 'autoRoute' } & ChatMessageBlockAutoRoute)
  | ({ kind: 'codexGoal' } & ChatMessageBlockCodexGoal)
  | ({ kind: 'plan' } & ChatMessageBlockPlan)
  | ({ kind: 'status' } & ChatMessageBlockStatus)
  | ({ kind: 'image' } & ChatMessageBlockImage);

export interface ChatMessageBlockApprovalRequest {
  requestId: string;
  toolName: string;
  provider: string | null;
  title: string | null;
  description: string | null;
  summary: string | null;
  persistentLabel: string | null;
  state: string | null;
}

export interface ChatMessageBlockApprovalRequestInput {
  requestId: string;
  toolName: string;
  provider?: string | null;
  title?: string | null;
  description?: string | null;
  summary?: string | null;
  persistentLabel?: string | null;
  state?: string | null;
}

export interface ChatMessageBlockAutoRoute {
  targetCli: string;
  title: string;
  reason: string;
  modeHint: string | null;
  state: string | null;
}

export interface ChatMessageBlockAutoRouteInput {
  targetCli: string;
  title: string;
  reason: string;
  modeHint?: string | null;
  state?: string | null;
}

export interface ChatMessageBlockCodexGoal {
  status: string;
  objective: string | null;
  message: string | null;
  elapsedSeconds: number | null;
  tokensUsed: number | null;
  tokenBudget: number | null;
}

export interface ChatMessageBlockCodexGoalInput {
  status: string;
  objective?: string | null;
  message?: string | null;
  elapsedSeconds?: number | null;
  tokensUsed?: number | null;
  tokenBudget?: number | null;
}

export interface ChatMessageBlockCommand {
  label: string;
  command: string;
  status: string | null;
  cwd: string | null;
  exitCode: number | null;
  output: string | null;
}

export interface ChatMessageBlockCommandInput {
  label: string;
  command: string;
  status?: string | null;
  cwd?: string | null;
  exitCode?: number | null;
  output?: string | null;
}

export interface ChatMessageBlockFileChange {
  path: string;
  diff: string;
  changeType: string;
  movePath: string | null;
  status: string | null;
}

export interface ChatMessageBlockFileChangeInput {
  path: string;
  diff: string;
  changeType: string;
  movePath?: string | null;
  status?: string | null;
}

export interface ChatMessageBlockImage {
  artifact: ChatImageArtifact;
}

export interface ChatMessageBlockImageInput {
  artifact: ChatImageArtifactInput;
}

export type ChatMessageBlockInput =
  | ({ kind: 'text' } & ChatMessageBlockText)
  | ({ kind: 'reasoning' } & ChatMessageBlockReasoning)
  | ({ kind: 'command' } & ChatMessageBlockCommandInput)
  | ({ kind: 'fileChange' } & ChatMessageBlockFileChangeInput)
  | ({ kind: 'tool' } & ChatMessageBlockToolInput)
  | ({ kind: 'subagent' } & ChatMessageBlockSubagentInput)
  | ({ kind: 'approvalRequest' } & ChatMessageBlockApprovalRequestInput)
  | ({ kind: 'orchestrationPlan' } & ChatMessageBlockOrchestrationPlanInput)
  | ({ kind: 'orchestrationStep' } & ChatMessageBlockOrchestrationStepInput)
  | ({ kind: 'autoRoute' } & ChatMessageBlockAutoRouteInput)
  | ({ kind: 'codexGoal' } & ChatMessageBlockCodexGoalInput)
  | ({ kind: 'plan' } & ChatMessageBlockPlan)
  | ({ kind: 'status' } & ChatMessageBlockStatus)
  | ({ kind: 'image' } & ChatMessageBlockImageInput);

export interface ChatMessageBlockOrchestrationPlan {
  title: string;
  goal: string;
  summary: string | null;
  status: string | null;
}

export interface ChatMessageBlockOrchestrationPlanInput {
  title: string;
  goal: string;
  summary?: string | null;
  status?: string | null;
}

export interface ChatMessageBlockOrchestrationStep {
  stepId: string;
  owner: string;
  title: string;
  summary: string | null;
  result: string | null;
  status: string | null;
}

export interface ChatMessageBlockOrchestrationStepInput {
  stepId: string;
  owner: string;
  title: string;
  summary?: string | null;
  result?: string | null;
  status?: string | null;
}

export interface ChatMessageBlockPlan {
  text: string;
}

export interface ChatMessageBlockReasoning {
  text: string;
}

export interface ChatMessageBlockStatus {
  level: string;
  text: string;
}

export interface ChatMessageBlockSubagent {
  id: string;
  label: string;
  description: string;
  status: string;
  provider: string | null;
  sourceTool: string | null;
}

export interface ChatMessageBlockSubagentInput {
  id: string;
  label: string;
  description: string;
  status: string;
  provider?: string | null;
  sourceTool?: string | null;
}

export interface ChatMessageBlockText {
  text: string;
  format: ContentFormat;
}

export interface ChatMessageBlockTool {
  tool: string;
  source: string | null;
  status: string | null;
  summary: string | null;
}

export interface ChatMessageBlockToolInput {
  tool: string;
  source?: string | null;
  status?: string | null;
  summary?: string | null;
}

export interface ChatPromptRequest {
  cliId: string;
  terminalTabId: string;
  workspaceId: string;
  assistantMessageId: string;
  prompt: string;
  projectRoot: string;
  projectName: string;
  recentTurns?: ChatContextTurn[];
  writeMode: boolean;
  planMode: boolean;
  fastMode: boolean;
  effortLevel?: string | null;
  modelOverride?: string | null;
  permissionOverride?: string | null;
  imageAttachments?: string[] | null;
  transportSession?: AgentTransportSessionInput | null;
}

export interface ChatQueueChange {
  terminalTabId: string;
  queued: QueuedChatMessage | null;
  refusal: string | null;
}

export type ChatRole = 'user' | 'assistant' | 'system';

export interface ClaudeApprovalResponseRequest {
  requestId: string;
  decision: string;
}

export interface CliHandoffCancelResult {
  cancelled: boolean;
}

export interface CliHandoffRequest {
  terminalTabId: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  fromCli: string;
  toCli: string;
  reason?: string | null;
  latestUserPrompt?: string | null;
  latestAssistantSummary?: string | null;
  relevantFiles?: string[];
  recentTurns?: ChatContextTurn[];
  compactedSummaries?: CompactedSummaryInput[] | null;
  workingMemory?: WorkingMemoryPayload | null;
  modelOverride?: string | null;
}

export interface CliHandoffResult {
  summary: string;
  createdAt: string;
}

export interface CliPaths {
  codex: string;
  claude: string;
  gemini: string;
}

export interface CliPathsDetection {
  codex: string | null;
  claude: string | null;
  gemini: string | null;
}

export interface CliPathsDetectionInput {
  codex?: string | null;
  claude?: string | null;
  gemini?: string | null;
}

export interface CliSkillItem {
  name: string;
  displayName: string | null;
  description: string | null;
  path: string;
  scope: string | null;
  source: string | null;
}

export interface CodeIntelLocation {
  path: string;
  range: CodeIntelRange;
  uri: string;
}

export interface CodeIntelPosition {
  character: number;
  line: number;
}

export interface CodeIntelRange {
  end: CodeIntelPosition;
  start: CodeIntelPosition;
}

export interface CodeIntelResult {
  character: number;
  filePath: string;
  includeDeclaration?: boolean | null;
  language: string;
  line: number;
  result: CodeIntelLocation[];
}

export interface CodexReloadResult {
  status: string;
  stage: string;
  restartedSessions: number;
  message: string | null;
}

export interface CompactBoundary {
  id: string;
  taskId: string;
  terminalTabId: string;
  boundaryMessageId: string;
  snapshotId: string;
  triggerReason: string;
  createdAt: string;
}

export interface CompactedSummary {
  id: string;
  sourceTabId: string;
  sourceCli: string;
  timestamp: string;
  intent: string;
  technicalContext: string;
  changedFiles: string[];
  errorsAndFixes: string;
  currentState: string;
  nextSteps: string;
  tokenEstimate: number;
  version: number;
}

export interface CompactedSummaryInput {
  id: string;
  sourceTabId: string;
  sourceCli: string;
  timestamp: string;
  intent: string;
  technicalContext: string;
  changedFiles?: string[];
  errorsAndFixes: string;
  currentState: string;
  nextSteps: string;
  tokenEstimate: number;
  version: number;
}

export type ContentFormat = 'plain' | 'markdown' | 'log';

export interface ContextSnapshot {
  id: string;
  taskId: string;
  triggerReason: string;
  summary: string;
  factsConfirmed: string[];
  workCompleted: string[];
  filesTouched: string[];
  commandsRun: string[];
  failures: string[];
  openQuestions: string[];
  nextStep: string | null;
  sourceUserPrompt: string | null;
  sourceAssistantSummary: string | null;
  createdAt: string;
}

export interface ContextStore {
  agents: Record<string, AgentContext>;
  conversationHistory: ConversationTurn[];
  maxTurnsPerAgent: number;
  maxOutputCharsPerTurn: number;
}

export interface ConversationTurn {
  id: string;
  agentId: string;
  timestamp: string;
  userPrompt: string;
  composedPrompt: string;
  rawOutput: string;
  outputSummary: string;
  durationMs: number;
  exitCode: number | null;
  writeMode: boolean;
}

export interface CreateAutomationRunFromJobRequest {
  jobId: string;
  scheduledStartAt?: string | null;
  executionMode?: string | null;
  parameterValues?: Record<string, unknown>;
}

export interface CreateAutomationRunRequest {
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  scheduledStartAt?: string | null;
  ruleProfileId?: string | null;
  goals: AutomationGoalDraft[];
}

export interface CreateAutomationWorkflowRunRequest {
  workflowId: string;
  scheduledStartAt?: string | null;
}

export interface CustomAgentConfig {
  id: string;
  name: string;
  prompt: string | null;
  icon: string | null;
  createdAt: number | null;
}

export interface CustomAgentConfigInput {
  id: string;
  name: string;
  prompt?: string | null;
  icon?: string | null;
  createdAt?: number | null;
}

export interface CustomPromptTemplate {
  id: string;
  name: string;
  description: string | null;
  argumentHint: string | null;
  content: string;
  scope: string;
  workspaceId: string | null;
  createdAt: number | null;
  updatedAt: number | null;
}

export interface CustomPromptTemplateInput {
  id: string;
  name: string;
  description?: string | null;
  argumentHint?: string | null;
  content: string;
  scope: string;
  workspaceId?: string | null;
  createdAt?: number | null;
  updatedAt?: number | null;
}

export interface DailyCodeChanges {
  date: string;
  modifiedLines: number;
}

export interface DailyUsage {
  date: string;
  sessions: number;
  usage: UsageTokenCounts;
  cost: number;
  modelsUsed: string[];
}

export interface EngineStatus {
  engineType: string;
  installed: boolean;
  version: string | null;
  binPath: string | null;
  error: string | null;
}

export interface EngineUsageCount {
  engine: string;
  count: number;
}

export interface EnvironmentState {
  backend: string;
  shellReady: boolean;
  toolchainReady: boolean;
  notes: string[];
}

export interface ExternalDirectoryEntry {
  name: string;
  path: string;
  kind: string;
}

export interface ExternalFileReadResult {
  exists: boolean;
  content: string;
  truncated: boolean;
  version: string | null;
}

export interface FileMentionCandidate {
  id: string;
  name: string;
  relativePath: string;
  absolutePath: string | null;
  kind: string;
}

export interface FolderCompletion {
  homeDir: string;
  folder: string;
  folders: string[];
  truncated: boolean;
}

export interface GitBranchListItem {
  name: string;
  isCurrent: boolean;
  isRemote: boolean;
  remote: string | null;
  upstream: string | null;
  lastCommit: number;
  headSha: string | null;
  ahead: number;
  behind: number;
}

export interface GitBranchListResponse {
  localBranches: GitBranchListItem[];
  remoteBranches: GitBranchListItem[];
  currentBranch: string | null;
}

export interface GitCommitDetails {
  sha: string;
  summary: string;
  message: string;
  author: string;
  authorEmail: string;
  committer: string;
  committerEmail: string;
  authorTime: number;
  commitTime: number;
  parents: string[];
  files: GitCommitFileChange[];
  totalAdditions: number;
  totalDeletions: number;
}

export interface GitCommitFileChange {
  path: string;
  oldPath: string | null;
  status: string;
  additions: number;
  deletions: number;
  isBinary: boolean;
  isImage: boolean;
  diff: string;
  lineCount: number;
  truncated: boolean;
}

export interface GitCommitResponse {
  commitSha: string | null;
}

export interface GitFileChange {
  path: string;
  status: string;
  previousPath: string | null;
}

export interface GitFileDiffResponse {
  path: string;
  status: string;
  previousPath: string | null;
  diff: string;
  originalContent: string | null;
  modifiedContent: string | null;
  language: string;
  isBinary: boolean;
  tooLarge: boolean;
  additions: number | null;
  deletions: number | null;
}

export interface GitFileStatus {
  path: string;
  status: string;
  previousPath: string | null;
  additions: number;
  deletions: number;
}

export interface GitHistoryCommit {
  sha: string;
  shortSha: string;
  summary: string;
  message: string;
  author: string;
  authorEmail: string;
  timestamp: number;
  parents: string[];
  refs: string[];
}

export interface GitHistoryResponse {
  snapshotId: string;
  total: number;
  offset: number;
  limit: number;
  hasMore: boolean;
  commits: GitHistoryCommit[];
}

export interface GitHubIssue {
  number: number;
  title: string;
  url: string;
  updatedAt: string;
}

export interface GitHubIssueListResponse {
  total: number;
  issues: GitHubIssue[];
}

export interface GitHubPullRequest {
  number: number;
  title: string;
  url: string;
  updatedAt: string;
  createdAt: string;
  body: string;
  headRefName: string;
  baseRefName: string;
  isDraft: boolean;
  author: GitHubUser | null;
}

export interface GitHubPullRequestListResponse {
  total: number;
  pullRequests: GitHubPullRequest[];
}

export interface GitHubUser {
  login: string;
}

export interface GitLogEntry {
  sha: string;
  summary: string;
  author: string;
  timestamp: number;
}

export interface GitLogResponse {
  total: number;
  entries: GitLogEntry[];
  ahead: number;
  behind: number;
  aheadEntries: GitLogEntry[];
  behindEntries: GitLogEntry[];
  upstream: string | null;
}

export interface GitOverviewResponse {
  panel: GitPanelData;
  log: GitLogResponse;
}

export interface GitPanelData {
  isGitRepo: boolean;
  branch: string;
  fileStatus: string;
  stagedFiles: GitFileStatus[];
  unstagedFiles: GitFileStatus[];
  recentChanges: GitFileChange[];
}

export interface GitPushPreviewResponse {
  sourceBranch: string;
  targetRemote: string;
  targetBranch: string;
  targetRef: string;
  targetFound: boolean;
  hasMore: boolean;
  commits: GitHistoryCommit[];
}

export type HandoffStatus = 'preparing' | 'ready' | 'failed' | 'consumed';

export interface InterruptChatTurnResult {
  status: InterruptStatus;
  accepted: boolean;
  pending: boolean;
  message?: string | null;
}

export type InterruptStatus = 'accepted' | 'notRunning' | 'failed';

export interface KernelEvidence {
  id: string;
  taskId: string;
  messageId: string;
  terminalTabId: string;
  cliId: string;
  evidenceType: string;
  summary: string;
  payloadRef: string | null;
  timestamp: string;
}

export interface KernelFact {
  id: string;
  taskId: string;
  kind: string;
  subject: string;
  polarity: string;
  origin: string;
  statement: string;
  status: string;
  sourceEvidenceIds: string[];
  supersedesFactIds: string[];
  ownerCli: string;
  confidence: string;
  updatedAt: string;
}

export interface KernelMemoryEntry {
  id: string;
  scope: string;
  scopeRef: string;
  kind: string;
  priority: string;
  pinState: string;
  content: string;
  sourceFactId: string | null;
  sourceEvidenceIds: string[];
  lastUsedAt: string | null;
  useCount: number;
  tags: string[];
  decayEligible: boolean;
  updatedAt: string;
}

export interface KernelPlan {
  id: string;
  taskId: string;
  title: string;
  goal: string;
  summary: string | null;
  status: string;
  updatedAt: string;
}

export interface KernelSessionRef {
  id: string;
  taskId: string;
  terminalTabId: string;
  cliId: string;
  transportKind: string | null;
  nativeSessionId: string | null;
  nativeTurnId: string | null;
  model: string | null;
  permissionMode: string | null;
  resumeCapable: boolean;
  state: string;
  lastSyncAt: string;
}

export interface KernelWorkItem {
  id: string;
  taskId: string;
  stepId: string | null;
  ownerCli: string;
  title: string;
  summary: string | null;
  result: string | null;
  status: string;
  updatedAt: string;
}

export interface ListedAutomationJob {
  id: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  name: string;
  description: string | null;
  goal: string;
  expectedOutcome: string;
  defaultExecutionMode: string;
  permissionProfile: string;
  ruleConfig: AutomationGoalRuleConfig | null;
  parameterDefinitions: AutomationParameterDefinition[];
  defaultParameterValues: Record<string, unknown>;
  cronExpression: string | null;
  lastTriggeredAt: string | null;
  emailNotificationEnabled: boolean;
  enabled: boolean;
  createdAt: string;
  updatedAt: string;
  workspaceRemoved: string | null;
}

export interface ListedAutomationWorkflow {
  id: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  name: string;
  description: string | null;
  cronExpression: string | null;
  lastTriggeredAt: string | null;
  emailNotificationEnabled: boolean;
  enabled: boolean;
  entryNodeId: string;
  defaultContextStrategy: string;
  defaultExecutionMode: string;
  defaultPermissionProfile: string;
  nodes: AutomationWorkflowNode[];
  edges: AutomationWorkflowEdge[];
  createdAt: string;
  updatedAt: string;
  workspaceRemoved: string | null;
}

export interface LocalUsageSession {
  sessionId: string;
  sessionIdAliases?: string[] | null;
  timestamp: number;
  model: string;
  usage: UsageTokenCounts;
  cost: number;
  summary: string | null;
  source: string | null;
  provider: string | null;
  cwd: string | null;
  sourcePath: string | null;
  fileSizeBytes?: number | null;
  modifiedLines: number;
}

export interface LocalUsageStatistics {
  projectPath: string;
  projectName: string;
  totalSessions: number;
  totalUsage: UsageTokenCounts;
  estimatedCost: number;
  sessions: LocalUsageSession[];
  dailyUsage: DailyUsage[];
  weeklyComparison: WeeklyComparison;
  byModel: ModelUsage[];
  totalEngineUsageCount: number;
  engineUsage: EngineUsageCount[];
  aiCodeModifiedLines: number;
  dailyCodeChanges: DailyCodeChanges[];
  lastUpdated: number;
}

export type LocationKind = 'local' | 'ssh';

export interface McpServerEntry {
  name: string;
  enabled: boolean;
  transport: string | null;
  command: string | null;
  url: string | null;
  argsCount: number;
  source: string;
}

export interface MessageBlocksUpdateRequest {
  messageId: string;
  blocks?: ChatMessageBlockInput[] | null;
}

export interface MessageDeleteRequest {
  terminalTabId: string;
  messageId: string;
}

export interface MessageEventsAppendRequest {
  seeds: MessageSessionSeed[];
}

export interface MessageFinalizeRequest {
  terminalTabId: string;
  messageId: string;
  rawContent: string;
  content: string;
  contentFormat?: ContentFormat | null;
  blocks?: ChatMessageBlockInput[] | null;
  transportKind?: string | null;
  transportSession?: AgentTransportSessionInput | null;
  exitCode?: number | null;
  durationMs?: number | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
  updatedAt: string;
}

export interface MessageSessionSeed {
  terminalTabId: string;
  session: PersistedConversationSessionInput;
  messages: PersistedChatMessageInput[];
}

export interface MessageStreamAppendRequest {
  terminalTabId: string;
  messageId: string;
  rawFrom: number;
  rawAppend: string;
  contentFrom: number;
  contentAppend: string;
  contentFormat?: ContentFormat | null;
  keepBlocks: boolean;
  blocks?: ChatMessageBlockInput[] | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
  updatedAt: string;
}

export interface MessageStreamUpdateRequest {
  terminalTabId: string;
  messageId: string;
  rawContent: string;
  content: string;
  contentFormat?: ContentFormat | null;
  blocks?: ChatMessageBlockInput[] | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
  updatedAt: string;
}

export interface ModelProviderConfig {
  id: string;
  serviceType: ServiceType;
  name: string;
  baseUrl: string;
  apiKey: string;
  websiteUrl: string;
  note: string;
  enabled: boolean;
  models: ModelProviderModel[];
  createdAt: string;
  updatedAt: string;
  lastRefreshedAt: string | null;
}

export interface ModelProviderConfigInput {
  id?: string;
  serviceType?: ServiceType;
  name?: string;
  baseUrl?: string;
  apiKey?: string;
  websiteUrl?: string;
  note?: string;
  enabled?: boolean;
  models?: ModelProviderModelInput[];
  createdAt?: string;
  updatedAt?: string;
  lastRefreshedAt?: string | null;
}

export interface ModelProviderModel {
  id: string;
  name: string;
  label: string | null;
}

export interface ModelProviderModelInput {
  id?: string;
  name?: string;
  label?: string | null;
}

export interface ModelUsage {
  model: string;
  totalCost: number;
  totalTokens: number;
  inputTokens: number;
  outputTokens: number;
  cacheCreationTokens: number;
  cacheReadTokens: number;
  sessionCount: number;
}

export interface NotificationConfig {
  notifyOnCompletion: boolean;
  webhookUrl: string;
  webhookEnabled: boolean;
  smtpEnabled: boolean;
  smtpHost: string;
  smtpPort: number;
  smtpUsername: string;
  smtpPassword: string;
  smtpFrom: string;
  emailRecipients: string[];
}

export interface NotificationConfigInput {
  notifyOnCompletion?: boolean;
  webhookUrl?: string;
  webhookEnabled?: boolean;
  smtpEnabled?: boolean;
  smtpHost?: string;
  smtpPort?: number;
  smtpUsername?: string;
  smtpPassword?: string;
  smtpFrom?: string;
  emailRecipients?: string[];
}

export interface OpenActionResult {
  opened: boolean;
}

export interface PageStateChange {
  revision: number;
  state: PersistedTerminalState;
}

export interface PageStateRevision {
  revision: number;
}

export interface PersistedChatAttachment {
  id: string;
  kind: AttachmentKind;
  fileName: string;
  mediaType: string | null;
  source: string;
  displayPath: string | null;
}

export interface PersistedChatAttachmentInput {
  id: string;
  kind: AttachmentKind;
  fileName: string;
  mediaType?: string | null;
  source: string;
  displayPath?: string | null;
}

export interface PersistedChatMessage {
  id: string;
  role: ChatRole;
  cliId: string | null;
  selectedAgent: SelectedCustomAgent | null;
  automationRunId: string | null;
  workflowRunId: string | null;
  workflowNodeId: string | null;
  timestamp: string;
  content: string;
  rawContent: string | null;
  contentFormat: ContentFormat | null;
  transportKind: string | null;
  blocks: ChatMessageBlock[] | null;
  attachments: PersistedChatAttachment[];
  isStreaming: boolean;
  durationMs: number | null;
  exitCode: number | null;
  promptTokens: number | null;
  completionTokens: number | null;
  totalTokens: number | null;
}

export interface PersistedChatMessageInput {
  id: string;
  role: ChatRole;
  cliId?: string | null;
  selectedAgent?: SelectedCustomAgentInput | null;
  automationRunId?: string | null;
  workflowRunId?: string | null;
  workflowNodeId?: string | null;
  timestamp: string;
  content: string;
  rawContent?: string | null;
  contentFormat?: ContentFormat | null;
  transportKind?: string | null;
  blocks?: ChatMessageBlockInput[] | null;
  attachments?: PersistedChatAttachmentInput[];
  isStreaming: boolean;
  durationMs?: number | null;
  exitCode?: number | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
}

export interface PersistedCliContextBoundary {
  lastSeenMessageId: string | null;
  lastSeenAt: string | null;
  lastCompactedSummaryVersion: number | null;
  workingMemorySnapshot: PersistedWorkingMemorySnapshot | null;
}

export interface PersistedCliContextBoundaryInput {
  lastSeenMessageId?: string | null;
  lastSeenAt?: string | null;
  lastCompactedSummaryVersion?: number | null;
  workingMemorySnapshot?: PersistedWorkingMemorySnapshot | null;
}

export interface PersistedCliHandoffState {
  id: string;
  status: HandoffStatus;
  fromCli: string;
  toCli: string;
  summary: string | null;
  error: string | null;
  createdAt: string;
}

export interface PersistedCliHandoffStateInput {
  id: string;
  status: HandoffStatus;
  fromCli: string;
  toCli: string;
  summary?: string | null;
  error?: string | null;
  createdAt: string;
}

export interface PersistedConversationSession {
  id: string;
  terminalTabId: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  messages: PersistedChatMessage[];
  compactedSummaries: CompactedSummary[];
  lastCompactedAt: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface PersistedConversationSessionInput {
  id: string;
  terminalTabId: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  messages: PersistedChatMessageInput[];
  compactedSummaries?: CompactedSummaryInput[];
  lastCompactedAt?: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface PersistedTerminalState {
  workspaces: PersistedWorkspaceRef[];
  terminalTabs: PersistedTerminalTab[];
  activeTerminalTabId: string | null;
  chatSessions: Record<string, PersistedConversationSession>;
}

export interface PersistedTerminalStateInput {
  workspaces: PersistedWorkspaceRefInput[];
  terminalTabs: PersistedTerminalTabInput[];
  activeTerminalTabId?: string | null;
  chatSessions: Record<string, PersistedConversationSessionInput>;
}

export interface PersistedTerminalTab {
  id: string;
  title: string;
  workspaceId: string;
  selectedCli: string;
  selectedAgent: SelectedCustomAgent | null;
  planMode: boolean;
  fastMode: boolean;
  effortLevel: string | null;
  modelOverrides: Record<string, string>;
  permissionOverrides: Record<string, string>;
  transportSessions: Record<string, AgentTransportSession>;
  contextBoundariesByCli: Record<string, PersistedCliContextBoundary>;
  handoff: PersistedCliHandoffState | null;
  draftPrompt: string;
  draftAttachments: PersistedChatAttachment[];
  status: TabStatus;
  lastActiveAt: string;
}

export interface PersistedTerminalTabInput {
  id: string;
  title: string;
  workspaceId: string;
  selectedCli: string;
  selectedAgent?: SelectedCustomAgentInput | null;
  planMode: boolean;
  fastMode: boolean;
  effortLevel?: string | null;
  modelOverrides: Record<string, string>;
  permissionOverrides: Record<string, string>;
  transportSessions: Record<string, AgentTransportSessionInput>;
  contextBoundariesByCli?: Record<string, PersistedCliContextBoundaryInput>;
  handoff?: PersistedCliHandoffStateInput | null;
  draftPrompt: string;
  draftAttachments?: PersistedChatAttachmentInput[];
  status: TabStatus;
  lastActiveAt: string;
}

export interface PersistedWorkingMemorySnapshot {
  modifiedFiles: string[];
  activeErrors: string[];
  recentCommands: string[];
  buildStatus: BuildStatus;
  keyDecisions: string[];
  contributingClis: string[];
  updatedAt: string;
}

export interface PersistedWorkspaceRef {
  id: string;
  name: string;
  rootPath: string;
  locationKind: LocationKind;
  connectionId: string | null;
  remotePath: string | null;
  locationLabel: string | null;
  branch: string;
  currentWriter: string;
  activeAgent: string;
  dirtyFiles: number | null;
  failingChecks: number;
  lastSnapshot: string | null;
}

export interface PersistedWorkspaceRefInput {
  id: string;
  name: string;
  rootPath: string;
  locationKind?: LocationKind;
  connectionId?: string | null;
  remotePath?: string | null;
  locationLabel?: string | null;
  branch: string;
  currentWriter: string;
  activeAgent: string;
  dirtyFiles?: number | null;
  failingChecks: number;
  lastSnapshot?: string | null;
}

export interface PickedAttachment {
  fileName: string;
  path: string;
  previewSource: string | null;
}

export interface PickedWorkspaceFolder {
  name: string;
  rootPath: string;
}

export interface PtyAttachment {
  output: string;
  last: number;
}

export interface PtyEnsureRequest {
  terminalTabId: string;
  workspaceId?: string | null;
  cwd?: string | null;
  cols: number;
  rows: number;
}

export interface PtyInputRequest {
  terminalTabId: string;
  data: string;
}

export interface PtyOutputEvent {
  terminalTabId: string;
  data: string;
  stream: PtyStream;
  seq: number;
}

export interface PtyResizeRequest {
  terminalTabId: string;
  cols: number;
  rows: number;
}

export type PtyStream = 'stdout' | 'stderr' | 'exit';

export interface QueuedChatMessage {
  id: string;
  terminalTabId: string;
  text: string;
  attachments: PersistedChatAttachment[];
  cliId: string;
  selectedAgent: SelectedCustomAgent | null;
  queuedAt: string;
  prompt: string | null;
  content: string | null;
  recentTurns: ChatContextTurn[];
}

export interface QueuedChatMessageInput {
  id: string;
  terminalTabId: string;
  text: string;
  attachments?: PersistedChatAttachmentInput[];
  cliId: string;
  selectedAgent?: SelectedCustomAgentInput | null;
  queuedAt: string;
  prompt?: string | null;
  content?: string | null;
  recentTurns?: ChatContextTurn[];
}

export interface RecordedTurnEnd {
  message: PersistedChatMessage;
  note: PersistedChatMessage | null;
  sessionUpdatedAt: string;
  boundaryCli: string | null;
  boundary: PersistedCliContextBoundary | null;
}

export interface ReplyRecordChange {
  terminalTabId: string;
  messageId: string;
  error: string | null;
}

export interface RestoredItem {
  path: string;
  restored: boolean;
  error: string | null;
}

export interface ReviewArtifact {
  id: string;
  source: string;
  title: string;
  kind: string;
  summary: string;
  confidence: string;
  createdAt: string;
}

export interface RuleProfileChange {
  revision: string;
  profile: AutomationRuleProfile;
}

export interface RuleProfileRevision {
  revision: string;
}

export interface RunningTurn {
  terminalTabId: string;
  messageId: string;
  cliId: string;
  text: string;
  blocks: ChatMessageBlock[] | null;
  seq: number;
}

export interface RuntimeLaunchProfile {
  id: string;
  defaultCommand: string;
  detectedStack: string;
}

export interface RuntimeLogLineEvent {
  workspaceId: string;
  terminalId: string;
  data: string;
}

export interface RuntimeLogSession {
  workspaceId: string;
  terminalId: string;
  status: 'idle' | 'starting' | 'running' | 'stopping' | 'stopped' | 'failed';
  commandPreview: string | null;
  profileId: string | null;
  detectedStack: string | null;
  startedAtMs: number | null;
  stoppedAtMs: number | null;
  exitCode: number | null;
  error: string | null;
}

export interface SaveGeneratedImageArtifactRequest {
  terminalTabId: string;
  messageId: string;
  mediaType: string;
  base64Data: string;
  suggestedName?: string | null;
  alt?: string | null;
  index?: number | null;
}

export interface SecretsStatus {
  state: string;
  reason: string | null;
}

export interface SelectedCustomAgent {
  id: string;
  name: string;
  prompt: string | null;
  icon: string | null;
}

export interface SelectedCustomAgentInput {
  id: string;
  name: string;
  prompt?: string | null;
  icon?: string | null;
}

export interface SemanticRecallHit {
  terminalTabId: string;
  cliId: string;
  messageId: string;
  chunkType: string;
  content: string;
  createdAt: string;
  rank: number | null;
}

export interface SemanticRecallRequest {
  query: string;
  terminalTabId?: string | null;
  limit?: number | null;
}

export type ServiceType = 'openaiCompatible' | 'claude' | 'gemini';

export interface SettingsChange {
  revision: number;
  settings: AppSettings;
}

export interface SettingsRevision {
  revision: number;
}

export type SshAuthMode = 'agent' | 'identityFile' | 'password';

export interface SshConnectionConfig {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authMode: SshAuthMode;
  identityFile: string;
  password: string;
  proxyJump: string;
  remoteShell: string;
  labels: string[];
  createdAt: string;
  updatedAt: string;
  lastValidatedAt: string | null;
  detectedCliPaths: CliPathsDetection;
  lastTestFailure: string | null;
}

export interface SshConnectionConfigInput {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authMode: SshAuthMode;
  identityFile?: string;
  password?: string;
  proxyJump?: string;
  remoteShell?: string;
  labels?: string[];
  createdAt: string;
  updatedAt: string;
  lastValidatedAt?: string | null;
  detectedCliPaths?: CliPathsDetectionInput;
  lastTestFailure?: string | null;
}

export interface SshConnectionTestResult {
  reachable: boolean;
  authOk: boolean;
  pythonOk: boolean;
  shell: string | null;
  platform: string | null;
  detectedCliPaths: CliPathsDetection;
  errors: string[];
}

export interface StorageInfo {
  dataDir: string;
  terminalDbPath: string;
  sessionPath: string;
  contextPath: string;
  settingsPath: string;
  dataDirOverrideEnv: string;
  dataDirOverrideActive: boolean;
}

export interface StreamChunkEvent {
  terminalTabId: string;
  messageId: string;
  chunk: string;
  done: boolean;
  exitCode: number | null;
  durationMs: number | null;
  finalContent?: string | null;
  contentFormat?: ContentFormat | null;
  transportKind?: string | null;
  transportSession?: AgentTransportSession | null;
  blocks?: ChatMessageBlock[] | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
  interruptedByUser?: boolean | null;
  replacesText?: boolean | null;
  seq?: number | null;
  recorded?: RecordedTurnEnd | null;
}

export type TabStatus = 'idle' | 'streaming';

export interface TabToolApprovalModeRequest {
  terminalTabId: string;
  mode: ToolApprovalMode;
}

export interface TaskContext {
  taskPacket: TaskPacket;
  latestSnapshot: ContextSnapshot | null;
  latestBoundary: CompactBoundary | null;
}

export interface TaskKernelView {
  taskPacket: TaskPacket;
  latestCheckpoint: ContextSnapshot | null;
  activePlan: KernelPlan | null;
  workItems: KernelWorkItem[];
  currentWorkItem: KernelWorkItem | null;
  memoryEntries: KernelMemoryEntry[];
  sessionRefs: KernelSessionRef[];
  facts: KernelFact[];
  evidence: KernelEvidence[];
}

export interface TaskPacket {
  id: string;
  terminalTabId: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  title: string;
  goal: string;
  status: string;
  currentOwnerCli: string;
  latestConclusion: string | null;
  openQuestions: string[];
  risks: string[];
  nextStep: string | null;
  relevantFiles: string[];
  relevantCommands: string[];
  linkedSessionIds: string[];
  latestSnapshotId: string | null;
  updatedAt: string;
  createdAt: string;
}

export interface TerminalLine {
  id: string;
  speaker: string;
  content: string;
  time: string;
}

export interface TerminalLineEvent {
  agentId: string;
  line: TerminalLine;
}

export type ToolApprovalMode = 'manual' | 'auto';

export interface TranscribeAudioReply {
  text: string;
}

export interface TranscribeAudioRequest {
  mimeType: string;
  base64Audio: string;
  fileName?: string | null;
}

export interface TrashedItem {
  path: string;
  trashedTo: string;
  entry: string;
  bin: string;
  copy: boolean;
  replaces: string | null;
}

export interface TrashedItemInput {
  path: string;
  trashedTo: string;
  entry: string;
  bin: string;
  copy: boolean;
  replaces?: string | null;
}

export interface TrashedItems {
  items: TrashedItemInput[];
}

export interface UpdateConfig {
  autoCheckForUpdates: boolean;
  notifyOnUpdateAvailable: boolean;
}

export interface UpdateConfigInput {
  autoCheckForUpdates?: boolean;
  notifyOnUpdateAvailable?: boolean;
}

export interface UsageTokenCounts {
  inputTokens: number;
  outputTokens: number;
  cacheWriteTokens: number;
  cacheReadTokens: number;
  totalTokens: number;
}

export interface ViewedDailyUsage {
  date: string;
  sessions: number;
  cost: number;
}

export interface ViewedUsageSession {
  sessionId: string;
  timestamp: number;
  model: string;
  usage: ViewedUsageTokens;
  cost: number;
  summary?: string | null;
}

export interface ViewedUsageStatistics {
  projectPath: string;
  projectName: string;
  totalSessions: number;
  totalUsage: UsageTokenCounts;
  estimatedCost: number;
  sessions: ViewedUsageSession[];
  dailyUsage: ViewedDailyUsage[];
  weeklyComparison: WeeklyComparison;
  byModel: ModelUsage[];
  totalEngineUsageCount: number;
  engineUsage: EngineUsageCount[];
  aiCodeModifiedLines: number;
  dailyCodeChanges: DailyCodeChanges[];
  lastUpdated: number;
}

export interface ViewedUsageTokens {
  totalTokens: number;
}

export interface WeekUsageSummary {
  sessions: number;
  cost: number;
  tokens: number;
}

export interface WeeklyComparison {
  currentWeek: WeekUsageSummary;
  lastWeek: WeekUsageSummary;
  trends: WeeklyUsageTrends;
}

export interface WeeklyUsageTrends {
  sessions: number;
  cost: number;
  tokens: number;
}

export interface WorkTreeChangedEvent {
  projectRoot: string;
}

export interface WorkflowCliSessionRef {
  cliId: string;
  kind: string;
  threadId: string | null;
  turnId: string | null;
  model: string | null;
  permissionMode: string | null;
  contextWindowTokens: number | null;
  lastSyncAt: string | null;
}

export interface WorkingMemoryPayload {
  modifiedFiles?: string[];
  activeErrors?: string[];
  recentCommands?: string[];
  buildStatus?: string;
  keyDecisions?: string[];
  contributingClis?: string[];
}

export interface WorkspaceFileIndexResponse {
  root: string | null;
  paths: string[];
  kinds: string;
  nextOffset?: number | null;
}

export interface WorkspaceFileSaved {
  version: string;
}

export interface WorkspacePreviewFileResult {
  exists: boolean;
  kind: string;
  content: string;
  truncated: boolean;
  assetPath: string | null;
  mediaType: string | null;
  base64Data: string | null;
  version: string | null;
  readOnlyReason: string | null;
}

export interface WorkspaceSessionCatalogEntry {
  sessionId: string;
  canonicalSessionId?: string | null;
  workspaceId: string;
  workspaceLabel?: string | null;
  engine: string;
  title: string;
  updatedAt: number;
  archivedAt?: number | null;
  threadKind: string;
  source?: string | null;
  sourceLabel?: string | null;
  sizeBytes?: number | null;
  cwd?: string | null;
  attributionStatus?: string | null;
  attributionReason?: string | null;
  attributionConfidence?: string | null;
  matchedWorkspaceId?: string | null;
  matchedWorkspaceLabel?: string | null;
}

export interface WorkspaceSessionCatalogPage {
  data: WorkspaceSessionCatalogEntry[];
  nextCursor?: string | null;
  partialSource?: string | null;
}

export interface WorkspaceSessionCatalogQuery {
  keyword?: string | null;
  engine?: string | null;
  status?: string | null;
}

export interface WorkspaceSessionMutationResponse {
  results: WorkspaceSessionMutationResult[];
}

export interface WorkspaceSessionMutationResult {
  sessionId: string;
  ok: boolean;
  archivedAt?: number | null;
  error?: string | null;
  code?: string | null;
  trashed?: TrashedItem[] | null;
}

export interface WorkspaceSessionProjectionSummary {
  scopeKind: string;
  ownerWorkspaceIds: string[];
  activeTotal: number;
  archivedTotal: number;
  allTotal: number;
  filteredTotal: number;
  partialSources?: string[] | null;
}

export interface WorkspaceState {
  projectName: string;
  projectRoot: string;
  branch: string;
  currentWriter: string;
  activeAgent: string;
  dirtyFiles: number | null;
  failingChecks: number;
  lastSnapshot: string | null;
}

export interface WorkspaceTextSearchFileResult {
  path: string;
  matchCount: number;
  matches: WorkspaceTextSearchMatch[];
}

export interface WorkspaceTextSearchMatch {
  line: number;
  column: number;
  endColumn: number;
  preview: string;
}

export interface WorkspaceTextSearchResponse {
  files: WorkspaceTextSearchFileResult[];
  fileCount: number;
  matchCount: number;
  limitHit: boolean;
}

export interface WorkspaceTreeEntry {
  name: string;
  path: string;
  kind: string;
  hasChildren: boolean;
}

export interface Commands {
  load_app_state: { args: { projectRoot?: string | null; refreshRuntime?: boolean | null }; reply: AppStateDto };
  run_checks: { args: { projectRoot?: string | null; cliId?: string | null; terminalTabId?: string | null }; reply: string };
  submit_prompt: { args: { request: AgentPromptRequest }; reply: string };
  request_review: { args: { agentId: string }; reply: string };
  get_context_store: { args: Record<string, never>; reply: ContextStore };
  get_task_kernel: { args: { terminalTabId: string }; reply: TaskKernelView | null };
  mark_kernel_fact_status: { args: { factId: string; status: string }; reply: TaskKernelView | null };
  pin_kernel_memory: { args: { factId: string }; reply: TaskKernelView | null };
  create_manual_kernel_checkpoint: { args: { terminalTabId: string }; reply: TaskKernelView | null };
  get_conversation_history: { args: { agentId: string }; reply: ConversationTurn[] };
  load_terminal_state: { args: { activeTabNewestMessages?: number | null }; reply: PersistedTerminalState | null };
  load_terminal_session: { args: { terminalTabId: string }; reply: PersistedConversationSession | null };
  save_terminal_state: { args: { state: PersistedTerminalStateInput; revision?: number | null }; reply: null };
  load_page_state_revision: { args: Record<string, never>; reply: PageStateRevision };
  append_chat_messages: { args: { request: MessageEventsAppendRequest }; reply: null };
  update_chat_message_stream: { args: { request: MessageStreamUpdateRequest }; reply: null };
  append_chat_message_stream: { args: { request: MessageStreamAppendRequest }; reply: null };
  finalize_chat_message: { args: { request: MessageFinalizeRequest }; reply: null };
  save_generated_image_artifact: { args: { request: SaveGeneratedImageArtifactRequest }; reply: ChatImageArtifact };
  delete_chat_message_record: { args: { request: MessageDeleteRequest }; reply: null };
  delete_chat_session_by_tab: { args: { terminalTabId: string }; reply: null };
  update_chat_message_blocks: { args: { request: MessageBlocksUpdateRequest }; reply: null };
  list_automation_jobs: { args: Record<string, never>; reply: ListedAutomationJob[] };
  get_automation_job: { args: { jobId: string }; reply: AutomationJob };
  create_automation_job: { args: { job: AutomationJobDraft }; reply: AutomationJob };
  update_automation_job: { args: { jobId: string; job: AutomationJobDraft; revision?: string | null }; reply: AutomationJob };
  delete_automation_job: { args: { jobId: string }; reply: null };
  list_automation_workflows: { args: Record<string, never>; reply: ListedAutomationWorkflow[] };
  get_automation_workflow: { args: { workflowId: string }; reply: AutomationWorkflow };
  create_automation_workflow: { args: { workflow: AutomationWorkflowDraft }; reply: AutomationWorkflow };
  update_automation_workflow: { args: { workflowId: string; workflow: AutomationWorkflowDraft; revision?: string | null }; reply: AutomationWorkflow };
  delete_automation_workflow: { args: { workflowId: string }; reply: null };
  list_automation_runs: { args: Record<string, never>; reply: AutomationRun[] };
  list_automation_job_runs: { args: { jobId?: string | null }; reply: AutomationRunView[] };
  get_automation_run_detail: { args: { runId: string }; reply: AutomationRunDetail };
  list_automation_workflow_runs: { args: { workflowId?: string | null }; reply: AutomationWorkflowRun[] };
  get_automation_workflow_run_detail: { args: { workflowRunId: string }; reply: AutomationWorkflowRunDetail };
  get_automation_rule_profile: { args: Record<string, never>; reply: AutomationRuleProfile };
  get_automation_rule_profile_revision: { args: Record<string, never>; reply: RuleProfileRevision };
  update_automation_rule_profile: { args: { profile: AutomationRuleProfile; revision?: string | null }; reply: RuleProfileChange };
  update_automation_goal_rule_config: { args: { goalId: string; ruleConfig: AutomationGoalRuleConfig }; reply: AutomationRun };
  create_automation_run: { args: { request: CreateAutomationRunRequest }; reply: AutomationRun };
  create_automation_run_from_job: { args: { request: CreateAutomationRunFromJobRequest }; reply: AutomationRunView };
  create_automation_workflow_run: { args: { request: CreateAutomationWorkflowRunRequest }; reply: AutomationWorkflowRun };
  start_automation_run: { args: { runId: string }; reply: AutomationRun };
  pause_automation_run: { args: { runId: string }; reply: AutomationRun };
  resume_automation_run: { args: { runId: string }; reply: AutomationRun };
  resume_automation_workflow_run: { args: { workflowRunId: string }; reply: AutomationWorkflowRun };
  restart_automation_run: { args: { runId: string }; reply: AutomationRun };
  pause_automation_goal: { args: { goalId: string }; reply: AutomationRun };
  resume_automation_goal: { args: { goalId: string }; reply: AutomationRun };
  cancel_automation_run: { args: { runId: string }; reply: AutomationRun };
  delete_automation_run: { args: { runId: string }; reply: null };
  cancel_automation_workflow_run: { args: { workflowRunId: string }; reply: AutomationWorkflowRun };
  delete_automation_workflow_run: { args: { workflowRunId: string }; reply: null };
  save_text_to_downloads: { args: { fileName: string; content: string }; reply: string };
  prepare_cli_handoff: { args: { request: CliHandoffRequest }; reply: CliHandoffResult };
  cancel_cli_handoff: { args: { terminalTabId: string }; reply: CliHandoffCancelResult };
  transcribe_audio: { args: { request: TranscribeAudioRequest }; reply: TranscribeAudioReply };
  send_chat_message: { args: { request: ChatPromptRequest }; reply: string };
  interrupt_chat_turn: { args: { terminalTabId: string; messageId: string }; reply: InterruptChatTurnResult };
  list_running_turns: { args: Record<string, never>; reply: RunningTurn[] };
  queue_chat_message: { args: { request: QueuedChatMessageInput }; reply: null };
  load_queued_chat_messages: { args: Record<string, never>; reply: QueuedChatMessage[] };
  clear_queued_chat_message: { args: { terminalTabId: string }; reply: null };
  run_auto_orchestration: { args: { request: AutoOrchestrationRequest }; reply: string };
  respond_assistant_approval: { args: { request: ClaudeApprovalResponseRequest }; reply: AssistantApprovalResult };
  set_tab_tool_approval_mode: { args: { request: TabToolApprovalModeRequest }; reply: null };
  get_git_panel: { args: { projectRoot: string; workspaceId?: string | null }; reply: GitPanelData };
  watch_work_tree: { args: { projectRoot: string; workspaceId?: string | null }; reply: null };
  get_git_overview: { args: { projectRoot: string; workspaceId?: string | null }; reply: GitOverviewResponse };
  get_git_file_diff: { args: { projectRoot: string; path: string; workspaceId?: string | null }; reply: GitFileDiffResponse };
  get_git_log: { args: { projectRoot: string; workspaceId?: string | null }; reply: GitLogResponse };
  get_git_commit_history: { args: { projectRoot: string; branch?: string | null; query?: string | null; offset?: number | null; limit?: number | null; snapshotId?: string | null; workspaceId?: string | null }; reply: GitHistoryResponse };
  get_git_push_preview: { args: { projectRoot: string; remote: string; branch: string; limit?: number | null; workspaceId?: string | null }; reply: GitPushPreviewResponse };
  get_git_commit_details: { args: { projectRoot: string; commitHash: string; maxDiffLines?: number | null; workspaceId?: string | null }; reply: GitCommitDetails };
  list_git_branches: { args: { projectRoot: string; workspaceId?: string | null }; reply: GitBranchListResponse };
  checkout_git_branch: { args: { projectRoot: string; name: string; workspaceId?: string | null }; reply: null };
  create_git_branch: { args: { projectRoot: string; name: string; sourceRef?: string | null; checkoutAfterCreate?: boolean | null; workspaceId?: string | null }; reply: null };
  rename_git_branch: { args: { projectRoot: string; oldName: string; newName: string; workspaceId?: string | null }; reply: null };
  delete_git_branch: { args: { projectRoot: string; name: string; force?: boolean | null; workspaceId?: string | null }; reply: null };
  merge_git_branch: { args: { projectRoot: string; sourceBranch: string; workspaceId?: string | null }; reply: null };
  cancel_git_network: { args: { projectRoot: string; workspaceId?: string | null }; reply: null };
  fetch_git: { args: { projectRoot: string; remote?: string | null; workspaceId?: string | null }; reply: null };
  pull_git: { args: { projectRoot: string; remote?: string | null; targetBranch?: string | null; pullOption?: string | null; workspaceId?: string | null }; reply: null };
  sync_git: { args: { projectRoot: string; remote?: string | null; targetBranch?: string | null; workspaceId?: string | null }; reply: null };
  push_git: { args: { projectRoot: string; remote?: string | null; targetBranch?: string | null; pushTags?: boolean | null; noVerify?: boolean | null; forceWithLease?: boolean | null; pushToGerrit?: boolean | null; topic?: string | null; reviewers?: string | null; cc?: string | null; workspaceId?: string | null }; reply: null };
  get_github_issues: { args: { projectRoot: string; workspaceId?: string | null }; reply: GitHubIssueListResponse };
  get_github_pull_requests: { args: { projectRoot: string; workspaceId?: string | null }; reply: GitHubPullRequestListResponse };
  stage_git_file: { args: { projectRoot: string; path: string; workspaceId?: string | null }; reply: null };
  unstage_git_file: { args: { projectRoot: string; path: string; workspaceId?: string | null }; reply: null };
  discard_git_file: { args: { projectRoot: string; path: string; workspaceId?: string | null }; reply: TrashedItem[] };
  commit_git_changes: { args: { projectRoot: string; message: string; stageAll?: boolean | null; workspaceId?: string | null }; reply: GitCommitResponse };
  open_workspace_in: { args: { path: string; app?: string | null; args: string[]; command?: string | null }; reply: null };
  open_external_url: { args: { url: string }; reply: OpenActionResult };
  reveal_path_in_file_manager: { args: { path: string }; reply: OpenActionResult };
  open_workspace_file: { args: { projectRoot: string; path: string; workspaceId?: string | null }; reply: OpenActionResult };
  pick_workspace_folder: { args: { path?: string | null }; reply: PickedWorkspaceFolder | null };
  find_same_folder: { args: { path: string; roots: string[] }; reply: number | null };
  complete_folder_path: { args: { path: string }; reply: FolderCompletion };
  pick_chat_attachments: { args: Record<string, never>; reply: PickedAttachment[] };
  get_cli_skills: { args: { cliId: string; projectRoot: string; workspaceId?: string | null }; reply: CliSkillItem[] };
  detect_engines: { args: Record<string, never>; reply: EngineStatus[] };
  get_claude_settings_path: { args: Record<string, never>; reply: string };
  get_codex_config_path: { args: Record<string, never>; reply: string };
  get_gemini_settings_path: { args: Record<string, never>; reply: string };
  reload_codex_runtime_config: { args: Record<string, never>; reply: CodexReloadResult };
  list_global_mcp_servers: { args: Record<string, never>; reply: McpServerEntry[] };
  list_codex_mcp_runtime_servers: { args: { workspaceId?: string | null }; reply: unknown };
  test_ssh_connection: { args: { connection: SshConnectionConfigInput }; reply: SshConnectionTestResult };
  search_workspace_files: { args: { projectRoot: string; query: string; workspaceId?: string | null }; reply: FileMentionCandidate[] };
  search_workspace_text: { args: { projectRoot: string; query: string; caseSensitive: boolean; wholeWord: boolean; isRegex: boolean; includePattern?: string | null; excludePattern?: string | null; workspaceId?: string | null }; reply: WorkspaceTextSearchResponse };
  code_intel_definition: { args: { workspaceId: string; filePath: string; line: number; character: number }; reply: CodeIntelResult };
  code_intel_references: { args: { workspaceId: string; filePath: string; line: number; character: number; includeDeclaration?: boolean | null }; reply: CodeIntelResult };
  get_workspace_file_index: { args: { projectRoot: string; workspaceId?: string | null; offset?: number | null }; reply: WorkspaceFileIndexResponse };
  cancel_workspace_calls: { args: { projectRoot: string; workspaceId?: string | null }; reply: null };
  list_workspace_entries: { args: { projectRoot: string; relativePath?: string | null; workspaceId?: string | null; offset?: number | null; limit?: number | null }; reply: WorkspaceTreeEntry[] };
  create_workspace_file: { args: { projectRoot: string; relativePath: string; workspaceId?: string | null }; reply: null };
  create_workspace_directory: { args: { projectRoot: string; relativePath: string; workspaceId?: string | null }; reply: null };
  restore_trashed_items: { args: { projectRoot: string; request: TrashedItems; workspaceId?: string | null }; reply: RestoredItem[] };
  trash_workspace_item: { args: { projectRoot: string; relativePath: string; workspaceId?: string | null }; reply: TrashedItem };
  list_external_absolute_directory_children: { args: { directoryPath: string }; reply: ExternalDirectoryEntry[] };
  read_external_absolute_file: { args: { path: string }; reply: ExternalFileReadResult };
  read_workspace_preview_file: { args: { projectRoot: string; relativePath: string; workspaceId?: string | null }; reply: WorkspacePreviewFileResult };
  write_workspace_preview_file: { args: { projectRoot: string; relativePath: string; content: string; baseVersion?: string | null; workspaceId?: string | null }; reply: WorkspaceFileSaved };
  write_external_absolute_file: { args: { path: string; content: string; baseVersion?: string | null }; reply: WorkspaceFileSaved };
  local_usage_statistics: { args: { scope?: string | null; provider?: string | null; dateRange?: string | null; workspacePath?: string | null; viewFields?: boolean | null }; reply: LocalUsageStatistics | ViewedUsageStatistics };
  list_workspace_sessions: { args: { workspaceId: string; query?: WorkspaceSessionCatalogQuery | null; cursor?: string | null; limit?: number | null }; reply: WorkspaceSessionCatalogPage };
  list_global_codex_sessions: { args: { query?: WorkspaceSessionCatalogQuery | null; cursor?: string | null; limit?: number | null }; reply: WorkspaceSessionCatalogPage };
  list_project_related_codex_sessions: { args: { workspaceId: string; query?: WorkspaceSessionCatalogQuery | null; cursor?: string | null; limit?: number | null }; reply: WorkspaceSessionCatalogPage };
  get_workspace_session_projection_summary: { args: { workspaceId: string; query?: WorkspaceSessionCatalogQuery | null }; reply: WorkspaceSessionProjectionSummary };
  archive_workspace_sessions: { args: { workspaceId: string; sessionIds: string[] }; reply: WorkspaceSessionMutationResponse };
  unarchive_workspace_sessions: { args: { workspaceId: string; sessionIds: string[] }; reply: WorkspaceSessionMutationResponse };
  restore_workspace_sessions: { args: { request: TrashedItems }; reply: RestoredItem[] };
  delete_workspace_sessions: { args: { workspaceId: string; sessionIds: string[] }; reply: WorkspaceSessionMutationResponse };
  ensure_pty_session: { args: { request: PtyEnsureRequest }; reply: PtyAttachment };
  write_pty_input: { args: { request: PtyInputRequest }; reply: null };
  resize_pty_session: { args: { request: PtyResizeRequest }; reply: null };
  close_pty_session: { args: { terminalTabId: string }; reply: null };
  list_pty_sessions: { args: Record<string, never>; reply: string[] };
  runtime_log_detect_profiles: { args: { workspaceId: string }; reply: RuntimeLaunchProfile[] };
  runtime_log_start: { args: { workspaceId: string; profileId?: string | null; commandOverride?: string | null }; reply: RuntimeLogSession };
  runtime_log_stop: { args: { workspaceId: string }; reply: RuntimeLogSession };
  runtime_log_get_session: { args: { workspaceId: string }; reply: RuntimeLogSession | null };
  runtime_log_mark_exit: { args: { workspaceId: string; exitCode: number }; reply: RuntimeLogSession };
  get_settings: { args: Record<string, never>; reply: AppSettings };
  get_secrets_status: { args: Record<string, never>; reply: SecretsStatus };
  get_storage_info: { args: Record<string, never>; reply: StorageInfo };
  take_startup_notices: { args: Record<string, never>; reply: string[] };
  update_settings: { args: { settings: AppSettingsInput; revision?: number | null }; reply: SettingsChange };
  load_settings_revision: { args: Record<string, never>; reply: SettingsRevision };
  refresh_provider_models: { args: { serviceType: string; providerId: string }; reply: ModelProviderConfig };
  send_api_chat_message: { args: { request: ApiChatRequest }; reply: ApiChatReply };
  stop_api_chat_message: { args: { streamId: string }; reply: boolean };
  send_test_email_notification: { args: { config: NotificationConfigInput }; reply: string };
  execute_acp_command: { args: { command: AcpCommand; cliId: string }; reply: AcpCommandResult };
  get_acp_commands: { args: { cliId: string }; reply: AcpCommandDescriptor[] };
  get_acp_session: { args: Record<string, never>; reply: AcpSession };
  get_acp_capabilities: { args: { cliId: string }; reply: AcpCapabilities };
  semantic_recall: { args: { request: SemanticRecallRequest }; reply: SemanticRecallHit[] };
  'plugin:app|name': { args: Record<string, never>; reply: string };
  'plugin:app|version': { args: Record<string, never>; reply: string };
  'plugin:app|identifier': { args: Record<string, never>; reply: string };
  'plugin:window|minimize': { args: Record<string, never>; reply: null };
  'plugin:window|toggle_maximize': { args: Record<string, never>; reply: null };
  'plugin:window|is_maximized': { args: Record<string, never>; reply: boolean };
  'plugin:window|is_focused': { args: Record<string, never>; reply: boolean };
  'plugin:window|close': { args: Record<string, never>; reply: null };
  'plugin:window|start_dragging': { args: Record<string, never>; reply: null };
  'plugin:notification|is_permission_granted': { args: Record<string, never>; reply: boolean };
  'plugin:notification|request_permission': { args: Record<string, never>; reply: string };
  'plugin:notification|notify': { args: { title?: string | null; body?: string | null }; reply: null };
  'plugin:process|restart': { args: Record<string, never>; reply: null };
  'plugin:access|end_all': { args: Record<string, never>; reply: null };
  'plugin:updater|configured': { args: Record<string, never>; reply: boolean };
  'plugin:updater|check': { args: Record<string, never>; reply: AvailableUpdate | null };
  'plugin:updater|download_and_install': { args: { rid?: number | null }; reply: null };
  'plugin:updater|close': { args: { rid?: number | null }; reply: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandReply<K extends CommandName> = Commands[K]['reply'];

export interface Events {
  'app-state': AppStateDto;
  'terminal-line': TerminalLineEvent;
  'stream-chunk': StreamChunkEvent;
  'api-chat-stream': ApiChatStreamEvent;
  'work-tree-changed': WorkTreeChangedEvent;
  'pty-output': PtyOutputEvent;
  'runtime-log:line-appended': RuntimeLogLineEvent;
  'runtime-log:status-changed': RuntimeLogSession;
  'runtime-log:session-exited': RuntimeLogSession;
  'terminal-state-changed': PageStateChange;
  'settings-secrets': SecretsStatus;
  'chat-queue-changed': ChatQueueChange;
  'reply-record-changed': ReplyRecordChange;
  'settings-changed': SettingsChange;
  'automation-job-changed': AutomationJobChange;
  'automation-workflow-changed': AutomationWorkflowChange;
  'automation-rule-profile-changed': RuleProfileChange;
}

export type EventName = keyof Events;
export type EventPayload<K extends EventName> = Events[K];

// Each command's name, how it runs, whether it is built, and its keys in parameter order.
export const commandTable = [
  { name: 'load_app_state', runs: 'outside', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: true }, { key: 'refreshRuntime', kind: 'boolean', optional: true }] },
  { name: 'run_checks', runs: 'programs', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: true }, { key: 'cliId', kind: 'string', optional: true }, { key: 'terminalTabId', kind: 'string', optional: true }] },
  { name: 'submit_prompt', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'request_review', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'agentId', kind: 'string', optional: false }] },
  { name: 'get_context_store', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'get_task_kernel', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'terminalTabId', kind: 'string', optional: false }] },
  { name: 'mark_kernel_fact_status', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'factId', kind: 'string', optional: false }, { key: 'status', kind: 'string', optional: false }] },
  { name: 'pin_kernel_memory', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'factId', kind: 'string', optional: false }] },
  { name: 'create_manual_kernel_checkpoint', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'terminalTabId', kind: 'string', optional: false }] },
  { name: 'get_conversation_history', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'agentId', kind: 'string', optional: false }] },
  { name: 'load_terminal_state', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'activeTabNewestMessages', kind: 'u32', optional: true }] },
  { name: 'load_terminal_session', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'terminalTabId', kind: 'string', optional: false }] },
  { name: 'save_terminal_state', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'state', kind: 'record', optional: false }, { key: 'revision', kind: 'u64', optional: true }] },
  { name: 'load_page_state_revision', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'append_chat_messages', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'update_chat_message_stream', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'append_chat_message_stream', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'finalize_chat_message', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'save_generated_image_artifact', runs: 'sync', available: true, args: [{ key: 'request', kind: 'record', optional: false }] },
  { name: 'delete_chat_message_record', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'delete_chat_session_by_tab', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'terminalTabId', kind: 'string', optional: false }] },
  { name: 'update_chat_message_blocks', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'list_automation_jobs', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'get_automation_job', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'jobId', kind: 'string', optional: false }] },
  { name: 'create_automation_job', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'job', kind: 'record', optional: false }] },
  { name: 'update_automation_job', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'jobId', kind: 'string', optional: false }, { key: 'job', kind: 'record', optional: false }, { key: 'revision', kind: 'string', optional: true }] },
  { name: 'delete_automation_job', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'jobId', kind: 'string', optional: false }] },
  { name: 'list_automation_workflows', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'get_automation_workflow', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'workflowId', kind: 'string', optional: false }] },
  { name: 'create_automation_workflow', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'workflow', kind: 'record', optional: false }] },
  { name: 'update_automation_workflow', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'workflowId', kind: 'string', optional: false }, { key: 'workflow', kind: 'record', optional: false }, { key: 'revision', kind: 'string', optional: true }] },
  { name: 'delete_automation_workflow', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'workflowId', kind: 'string', optional: false }] },
  { name: 'list_automation_runs', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'list_automation_job_runs', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'jobId', kind: 'string', optional: true }] },
  { name: 'get_automation_run_detail', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'runId', kind: 'string', optional: false }] },
  { name: 'list_automation_workflow_runs', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'workflowId', kind: 'string', optional: true }] },
  { name: 'get_automation_workflow_run_detail', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'workflowRunId', kind: 'string', optional: false }] },
  { name: 'get_automation_rule_profile', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'get_automation_rule_profile_revision', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'update_automation_rule_profile', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'profile', kind: 'record', optional: false }, { key: 'revision', kind: 'string', optional: true }] },
  { name: 'update_automation_goal_rule_config', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'goalId', kind: 'string', optional: false }, { key: 'ruleConfig', kind: 'record', optional: false }] },
  { name: 'create_automation_run', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'create_automation_run_from_job', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'create_automation_workflow_run', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'start_automation_run', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'runId', kind: 'string', optional: false }] },
  { name: 'pause_automation_run', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'runId', kind: 'string', optional: false }] },
  { name: 'resume_automation_run', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'runId', kind: 'string', optional: false }] },
  { name: 'resume_automation_workflow_run', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'workflowRunId', kind: 'string', optional: false }] },
  { name: 'restart_automation_run', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'runId', kind: 'string', optional: false }] },
  { name: 'pause_automation_goal', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'goalId', kind: 'string', optional: false }] },
  { name: 'resume_automation_goal', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'goalId', kind: 'string', optional: false }] },
  { name: 'cancel_automation_run', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'runId', kind: 'string', optional: false }] },
  { name: 'delete_automation_run', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'runId', kind: 'string', optional: false }] },
  { name: 'cancel_automation_workflow_run', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'workflowRunId', kind: 'string', optional: false }] },
  { name: 'delete_automation_workflow_run', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'workflowRunId', kind: 'string', optional: false }] },
  { name: 'save_text_to_downloads', runs: 'sync', available: true, args: [{ key: 'fileName', kind: 'string', optional: false }, { key: 'content', kind: 'string', optional: false }] },
  { name: 'prepare_cli_handoff', runs: 'blocking', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'cancel_cli_handoff', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'terminalTabId', kind: 'string', optional: false }] },
  { name: 'transcribe_audio', runs: 'network', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'send_chat_message', runs: 'outside', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'interrupt_chat_turn', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'terminalTabId', kind: 'string', optional: false }, { key: 'messageId', kind: 'string', optional: false }] },
  { name: 'list_running_turns', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'queue_chat_message', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'load_queued_chat_messages', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'clear_queued_chat_message', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'terminalTabId', kind: 'string', optional: false }] },
  { name: 'run_auto_orchestration', runs: 'outside', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'respond_assistant_approval', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'set_tab_tool_approval_mode', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'get_git_panel', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'watch_work_tree', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'get_git_overview', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'get_git_file_diff', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'path', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'get_git_log', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'get_git_commit_history', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'branch', kind: 'string', optional: true }, { key: 'query', kind: 'string', optional: true }, { key: 'offset', kind: 'u64', optional: true }, { key: 'limit', kind: 'u64', optional: true }, { key: 'snapshotId', kind: 'string', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'get_git_push_preview', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'remote', kind: 'string', optional: false }, { key: 'branch', kind: 'string', optional: false }, { key: 'limit', kind: 'u64', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'get_git_commit_details', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'commitHash', kind: 'string', optional: false }, { key: 'maxDiffLines', kind: 'u32', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'list_git_branches', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'checkout_git_branch', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'name', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'create_git_branch', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'name', kind: 'string', optional: false }, { key: 'sourceRef', kind: 'string', optional: true }, { key: 'checkoutAfterCreate', kind: 'boolean', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'rename_git_branch', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'oldName', kind: 'string', optional: false }, { key: 'newName', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'delete_git_branch', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'name', kind: 'string', optional: false }, { key: 'force', kind: 'boolean', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'merge_git_branch', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'sourceBranch', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'cancel_git_network', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'fetch_git', runs: 'network', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'remote', kind: 'string', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'pull_git', runs: 'network', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'remote', kind: 'string', optional: true }, { key: 'targetBranch', kind: 'string', optional: true }, { key: 'pullOption', kind: 'string', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'sync_git', runs: 'network', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'remote', kind: 'string', optional: true }, { key: 'targetBranch', kind: 'string', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'push_git', runs: 'network', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'remote', kind: 'string', optional: true }, { key: 'targetBranch', kind: 'string', optional: true }, { key: 'pushTags', kind: 'boolean', optional: true }, { key: 'noVerify', kind: 'boolean', optional: true }, { key: 'forceWithLease', kind: 'boolean', optional: true }, { key: 'pushToGerrit', kind: 'boolean', optional: true }, { key: 'topic', kind: 'string', optional: true }, { key: 'reviewers', kind: 'string', optional: true }, { key: 'cc', kind: 'string', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'get_github_issues', runs: 'network', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'get_github_pull_requests', runs: 'network', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'stage_git_file', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'path', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'unstage_git_file', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'path', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'discard_git_file', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'path', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'commit_git_changes', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'message', kind: 'string', optional: false }, { key: 'stageAll', kind: 'boolean', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'open_workspace_in', runs: 'programs', available: true, args: [{ key: 'path', kind: 'string', optional: false }, { key: 'app', kind: 'string', optional: true }, { key: 'args', kind: 'string list', optional: false }, { key: 'command', kind: 'string', optional: true }] },
  { name: 'open_external_url', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'url', kind: 'string', optional: false }] },
  { name: 'reveal_path_in_file_manager', runs: 'programs', available: true, args: [{ key: 'path', kind: 'string', optional: false }] },
  { name: 'open_workspace_file', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'path', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'pick_workspace_folder', runs: 'async', available: true, args: [{ key: 'path', kind: 'string', optional: true }] },
  { name: 'find_same_folder', runs: 'outside', available: true, args: [{ key: 'path', kind: 'string', optional: false }, { key: 'roots', kind: 'string list', optional: false }] },
  { name: 'complete_folder_path', runs: 'outside', available: true, args: [{ key: 'path', kind: 'string', optional: false }] },
  { name: 'pick_chat_attachments', runs: 'async', available: true, args: [] },
  { name: 'get_cli_skills', runs: 'outside', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'cliId', kind: 'string', optional: false }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'detect_engines', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'get_claude_settings_path', runs: 'sync', available: true, args: [] },
  { name: 'get_codex_config_path', runs: 'sync', available: true, args: [] },
  { name: 'get_gemini_settings_path', runs: 'sync', available: true, args: [] },
  { name: 'reload_codex_runtime_config', runs: 'sync', available: true, args: [] },
  { name: 'list_global_mcp_servers', runs: 'sync', available: true, args: [] },
  { name: 'list_codex_mcp_runtime_servers', runs: 'programs', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'test_ssh_connection', runs: 'network', available: true, args: [{ key: 'connection', kind: 'record', optional: false }] },
  { name: 'search_workspace_files', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'query', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'search_workspace_text', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'query', kind: 'string', optional: false }, { key: 'caseSensitive', kind: 'boolean', optional: false }, { key: 'wholeWord', kind: 'boolean', optional: false }, { key: 'isRegex', kind: 'boolean', optional: false }, { key: 'includePattern', kind: 'string', optional: true }, { key: 'excludePattern', kind: 'string', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'code_intel_definition', runs: 'async', available: true, args: [{ key: 'workspaceId', kind: 'string', optional: false }, { key: 'filePath', kind: 'string', optional: false }, { key: 'line', kind: 'u32', optional: false }, { key: 'character', kind: 'u32', optional: false }, { key: 'store', kind: 'store' }] },
  { name: 'code_intel_references', runs: 'async', available: true, args: [{ key: 'workspaceId', kind: 'string', optional: false }, { key: 'filePath', kind: 'string', optional: false }, { key: 'line', kind: 'u32', optional: false }, { key: 'character', kind: 'u32', optional: false }, { key: 'includeDeclaration', kind: 'boolean', optional: true }, { key: 'store', kind: 'store' }] },
  { name: 'get_workspace_file_index', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }, { key: 'offset', kind: 'u32', optional: true }] },
  { name: 'cancel_workspace_calls', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'list_workspace_entries', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'relativePath', kind: 'string', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }, { key: 'offset', kind: 'u32', optional: true }, { key: 'limit', kind: 'u32', optional: true }] },
  { name: 'create_workspace_file', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'relativePath', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'create_workspace_directory', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'relativePath', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'restore_trashed_items', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'request', kind: 'record', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'trash_workspace_item', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'relativePath', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'list_external_absolute_directory_children', runs: 'outside', available: true, args: [{ key: 'directoryPath', kind: 'string', optional: false }] },
  { name: 'read_external_absolute_file', runs: 'outside', available: true, args: [{ key: 'path', kind: 'string', optional: false }] },
  { name: 'read_workspace_preview_file', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'relativePath', kind: 'string', optional: false }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'write_workspace_preview_file', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'projectRoot', kind: 'string', optional: false }, { key: 'relativePath', kind: 'string', optional: false }, { key: 'content', kind: 'string', optional: false }, { key: 'baseVersion', kind: 'string', optional: true }, { key: 'workspaceId', kind: 'string', optional: true }] },
  { name: 'write_external_absolute_file', runs: 'outside', available: true, args: [{ key: 'path', kind: 'string', optional: false }, { key: 'content', kind: 'string', optional: false }, { key: 'baseVersion', kind: 'string', optional: true }] },
  { name: 'local_usage_statistics', runs: 'outside', available: true, args: [{ key: 'scope', kind: 'string', optional: true }, { key: 'provider', kind: 'string', optional: true }, { key: 'dateRange', kind: 'string', optional: true }, { key: 'workspacePath', kind: 'string', optional: true }, { key: 'viewFields', kind: 'boolean', optional: true }] },
  { name: 'list_workspace_sessions', runs: 'async', available: true, args: [{ key: 'workspaceId', kind: 'string', optional: false }, { key: 'query', kind: 'record', optional: true }, { key: 'cursor', kind: 'string', optional: true }, { key: 'limit', kind: 'u32', optional: true }, { key: 'store', kind: 'store' }] },
  { name: 'list_global_codex_sessions', runs: 'async', available: true, args: [{ key: 'query', kind: 'record', optional: true }, { key: 'cursor', kind: 'string', optional: true }, { key: 'limit', kind: 'u32', optional: true }, { key: 'store', kind: 'store' }] },
  { name: 'list_project_related_codex_sessions', runs: 'async', available: true, args: [{ key: 'workspaceId', kind: 'string', optional: false }, { key: 'query', kind: 'record', optional: true }, { key: 'cursor', kind: 'string', optional: true }, { key: 'limit', kind: 'u32', optional: true }, { key: 'store', kind: 'store' }] },
  { name: 'get_workspace_session_projection_summary', runs: 'async', available: true, args: [{ key: 'workspaceId', kind: 'string', optional: false }, { key: 'query', kind: 'record', optional: true }, { key: 'store', kind: 'store' }] },
  { name: 'archive_workspace_sessions', runs: 'async', available: true, args: [{ key: 'workspaceId', kind: 'string', optional: false }, { key: 'sessionIds', kind: 'string list', optional: false }, { key: 'store', kind: 'store' }] },
  { name: 'unarchive_workspace_sessions', runs: 'async', available: true, args: [{ key: 'workspaceId', kind: 'string', optional: false }, { key: 'sessionIds', kind: 'string list', optional: false }, { key: 'store', kind: 'store' }] },
  { name: 'restore_workspace_sessions', runs: 'outside', available: true, args: [{ key: 'request', kind: 'record', optional: false }] },
  { name: 'delete_workspace_sessions', runs: 'async', available: true, args: [{ key: 'workspaceId', kind: 'string', optional: false }, { key: 'sessionIds', kind: 'string list', optional: false }, { key: 'store', kind: 'store' }] },
  { name: 'ensure_pty_session', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'write_pty_input', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'resize_pty_session', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'close_pty_session', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'terminalTabId', kind: 'string', optional: false }] },
  { name: 'list_pty_sessions', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'runtime_log_detect_profiles', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'workspaceId', kind: 'string', optional: false }] },
  { name: 'runtime_log_start', runs: 'programs', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'workspaceId', kind: 'string', optional: false }, { key: 'profileId', kind: 'string', optional: true }, { key: 'commandOverride', kind: 'string', optional: true }] },
  { name: 'runtime_log_stop', runs: 'sync', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'workspaceId', kind: 'string', optional: false }] },
  { name: 'runtime_log_get_session', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'workspaceId', kind: 'string', optional: false }] },
  { name: 'runtime_log_mark_exit', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'workspaceId', kind: 'string', optional: false }, { key: 'exitCode', kind: 'i32', optional: false }] },
  { name: 'get_settings', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'get_secrets_status', runs: 'sync', available: true, args: [] },
  { name: 'get_storage_info', runs: 'sync', available: true, args: [] },
  { name: 'take_startup_notices', runs: 'sync', available: true, args: [] },
  { name: 'update_settings', runs: 'bus', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'settings', kind: 'record', optional: false }, { key: 'revision', kind: 'u64', optional: true }] },
  { name: 'load_settings_revision', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'refresh_provider_models', runs: 'network', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'serviceType', kind: 'string', optional: false }, { key: 'providerId', kind: 'string', optional: false }] },
  { name: 'send_api_chat_message', runs: 'network', available: true, args: [{ key: 'app', kind: 'app' }, { key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'stop_api_chat_message', runs: 'sync', available: true, args: [{ key: 'streamId', kind: 'string', optional: false }] },
  { name: 'send_test_email_notification', runs: 'network', available: true, args: [{ key: 'config', kind: 'record', optional: false }] },
  { name: 'execute_acp_command', runs: 'outside', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'command', kind: 'record', optional: false }, { key: 'cliId', kind: 'string', optional: false }] },
  { name: 'get_acp_commands', runs: 'sync', available: true, args: [{ key: 'cliId', kind: 'string', optional: false }] },
  { name: 'get_acp_session', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }] },
  { name: 'get_acp_capabilities', runs: 'programs', available: true, args: [{ key: 'cliId', kind: 'string', optional: false }] },
  { name: 'semantic_recall', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'request', kind: 'record', optional: false }] },
  { name: 'plugin:app|name', runs: 'sync', available: true, args: [] },
  { name: 'plugin:app|version', runs: 'sync', available: true, args: [] },
  { name: 'plugin:app|identifier', runs: 'sync', available: true, args: [] },
  { name: 'plugin:window|minimize', runs: 'sync', available: true, args: [] },
  { name: 'plugin:window|toggle_maximize', runs: 'sync', available: true, args: [] },
  { name: 'plugin:window|is_maximized', runs: 'sync', available: true, args: [] },
  { name: 'plugin:window|is_focused', runs: 'sync', available: true, args: [] },
  { name: 'plugin:window|close', runs: 'sync', available: true, args: [] },
  { name: 'plugin:window|start_dragging', runs: 'sync', available: true, args: [] },
  { name: 'plugin:notification|is_permission_granted', runs: 'bus', available: true, args: [] },
  { name: 'plugin:notification|request_permission', runs: 'bus', available: true, args: [] },
  { name: 'plugin:notification|notify', runs: 'bus', available: true, args: [{ key: 'title', kind: 'string', optional: true }, { key: 'body', kind: 'string', optional: true }] },
  { name: 'plugin:process|restart', runs: 'sync', available: true, args: [] },
  { name: 'plugin:access|end_all', runs: 'sync', available: true, args: [] },
  { name: 'plugin:updater|configured', runs: 'sync', available: true, args: [] },
  { name: 'plugin:updater|check', runs: 'network', available: true, args: [] },
  { name: 'plugin:updater|download_and_install', runs: 'network', available: true, args: [{ key: 'rid', kind: 'u64', optional: true }] },
  { name: 'plugin:updater|close', runs: 'sync', available: true, args: [{ key: 'rid', kind: 'u64', optional: true }] },
] as const;

// The CLIs the native side drives, one row each, in the order they are listed.
export type CliId = 'codex' | 'claude' | 'gemini';
export type CliKind = 'codex' | 'claude' | 'gemini';

export interface CliRow {
  id: CliId;
  kind: CliKind;
  effortFollowsModel: boolean;
  fullAccessMode: string;
  name: string;
  outputConfidence: string;
  picksSpeed: boolean;
  product: string;
  readingMode: string;
  readsGoalCommand: boolean;
  reusesRecordedMode: boolean;
  reviewKind: string;
  reviewsWorkspace: boolean;
  takesEffort: boolean;
  title: string;
  transportKind: string;
  writingMode: string;
}

export const cliRows: readonly CliRow[] = [
  { id: 'codex', kind: 'codex', effortFollowsModel: true, fullAccessMode: 'danger-full-access', name: 'Codex', outputConfidence: 'high', picksSpeed: true, product: 'Codex CLI', readingMode: 'read-only', readsGoalCommand: true, reusesRecordedMode: false, reviewKind: 'review', reviewsWorkspace: true, takesEffort: true, title: 'Codex', transportKind: 'codex-app-server', writingMode: 'workspace-write' },
  { id: 'claude', kind: 'claude', effortFollowsModel: false, fullAccessMode: 'bypassPermissions', name: 'Claude', outputConfidence: 'high', picksSpeed: false, product: 'Claude Code', readingMode: 'plan', readsGoalCommand: false, reusesRecordedMode: true, reviewKind: 'plan', reviewsWorkspace: true, takesEffort: true, title: 'Claude Code', transportKind: 'claude-cli', writingMode: 'acceptEdits' },
  { id: 'gemini', kind: 'gemini', effortFollowsModel: false, fullAccessMode: 'yolo', name: 'Gemini', outputConfidence: 'medium', picksSpeed: false, product: 'Gemini CLI', readingMode: 'plan', readsGoalCommand: false, reusesRecordedMode: true, reviewKind: 'ui-note', reviewsWorkspace: false, takesEffort: false, title: 'Gemini CLI', transportKind: 'gemini-acp', writingMode: 'auto_edit' },
];

// A fresh settings file's values; the start-up gives the project root.
export const settingsDefaults: AppSettings = {
  claudeProviders: [],
  cliPaths: { claude: 'auto', codex: 'auto', gemini: 'auto' },
  customAgents: [],
  customPrompts: [],
  defaultNewWorkspaceCli: 'codex',
  externalLinkBrowser: 'default',
  geminiProviders: [],
  maxOutputCharsPerTurn: 100000,
  maxTurnsPerAgent: 50,
  modelChatContextTurnLimit: 4,
  notificationConfig: { emailRecipients: [], notifyOnCompletion: false, smtpEnabled: false, smtpFrom: '', smtpHost: 'smtp.example.com', smtpPassword: '', smtpPort: 587, smtpUsername: '', webhookEnabled: false, webhookUrl: '' },
  notifyOnTerminalCompletion: false,
  openaiCompatibleProviders: [],
  processTimeoutMs: 300000,
  projectRoot: '',
  sshConnections: [],
  updateConfig: { autoCheckForUpdates: true, notifyOnUpdateAvailable: false },
};

// The built-in automation rule profile, the defaults of every job's rules.
export const automationRuleDefaults: AutomationRuleProfile = { allowAutoSelectStrategy: true, allowSafeChecks: true, allowSafeWorkspaceEdits: true, id: 'safe-autonomy-v1', label: 'Safe Autonomy', maxConsecutiveFailures: 2, maxNoProgressRounds: 1, maxRoundsPerGoal: 3, pauseOnCredentials: true, pauseOnDestructiveCommands: true, pauseOnExternalInstalls: true, pauseOnGitPush: true };

// Who owns an automation goal: the first row whose words its lower-cased title
// and goal hold, else `otherwise`.
export const goalOwnerRule: {
  readonly rows: readonly { readonly cli: CliId; readonly words: readonly string[] }[];
  readonly otherwise: CliId;
} = { otherwise: 'codex', rows: [{ cli: 'gemini', words: ['ui', 'design', 'layout', 'visual', 'spacing', 'typography', 'css', 'frontend'] }, { cli: 'claude', words: ['review', 'analyze', 'analyse', 'why', 'reason', 'tradeoff', 'architecture', 'investigate'] }] };
