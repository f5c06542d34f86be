// Records the page exchanges with the native side. Only the fields the page reads or writes are
// typed; records that later views own stay open objects until those views type them.

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: unknown };

export type CliId = 'codex' | 'claude' | 'gemini';
export type SelectedCli = CliId | 'auto';

export interface TerminalLine {
  id: string;
  speaker: string;
  content: string;
  time: string;
}

export interface WorkspaceState {
  projectName: string;
  projectRoot: string;
  branch: string;
  currentWriter: string;
  activeAgent: string;
  dirtyFiles: number;
  failingChecks: number;
  lastSnapshot?: string | null;
  [key: string]: unknown;
}

export interface AgentRuntime {
  installed: boolean;
  version?: string | null;
  commandPath?: string | null;
  lastError?: string | null;
  resources?: unknown;
}

export interface AgentCard {
  id: string;
  label?: string;
  runtime?: AgentRuntime;
  [key: string]: unknown;
}

export interface AppStateDto {
  workspace: WorkspaceState;
  agents?: AgentCard[];
  terminalByAgent?: Record<string, TerminalLine[]>;
  [key: string]: unknown;
}

export interface SelectedCustomAgent {
  id: string;
  name: string;
  prompt: string | null;
  icon: string | null;
}

export interface CustomAgentConfig {
  id: string;
  name: string;
  prompt?: string | null;
  icon?: string | null;
  createdAt?: number;
}

export interface AppSettings {
  cliPaths?: { codex?: string; claude?: string; gemini?: string };
  projectRoot?: string | null;
  defaultNewWorkspaceCli?: string;
  processTimeoutMs?: number | null;
  notifyOnTerminalCompletion?: boolean;
  customAgents?: CustomAgentConfig[];
  customPrompts?: CustomPromptTemplate[];
  [key: string]: unknown;
}

export interface CustomPromptTemplate {
  id: string;
  name: string;
  description?: string | null;
  argumentHint?: string | null;
  content: string;
  scope: 'global' | 'workspace' | string;
  workspaceId?: string | null;
  createdAt?: number | null;
  updatedAt?: number | null;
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

export interface PersistedWorkingMemorySnapshot {
  modifiedFiles: string[];
  activeErrors: string[];
  recentCommands: string[];
  buildStatus: 'unknown' | 'passing' | 'failing';
  keyDecisions: string[];
  contributingClis: string[];
  updatedAt: string;
}

export interface PersistedCliContextBoundary {
  lastSeenMessageId: string | null;
  lastSeenAt: string | null;
  lastCompactedSummaryVersion: number | null;
  workingMemorySnapshot: PersistedWorkingMemorySnapshot | null;
}

export interface PersistedCliHandoffState {
  id: string;
  status: 'preparing' | 'ready' | 'failed' | 'consumed';
  fromCli: string;
  toCli: string;
  summary: string | null;
  error: string | null;
  createdAt: string;
}

export interface PersistedChatAttachment {
  id: string;
  kind: 'image' | 'fileReference';
  fileName: string;
  mediaType: string | null;
  source: string;
  previewSource?: string | null;
  displayPath: string;
}

export interface ChatImageArtifact {
  id: string;
  fileName?: string;
  mediaType?: string;
  path?: string;
  source?: string | null;
  alt?: string | null;
  sizeBytes?: number;
  [key: string]: unknown;
}

/** One block of a message; `kind` decides which of the other keys it carries. */
export interface ChatMessageBlock {
  kind: string;
  [key: string]: unknown;
}

export type ContentFormat = 'plain' | 'markdown' | 'log';

export interface PersistedChatMessage {
  id: string;
  role: 'user' | 'assistant' | 'system';
  cliId: string | null;
  selectedAgent?: SelectedCustomAgent | null;
  timestamp: string;
  content: string;
  rawContent?: string | null;
  contentFormat?: ContentFormat | null;
  transportKind?: string | null;
  blocks?: ChatMessageBlock[] | null;
  attachments?: PersistedChatAttachment[] | null;
  isStreaming: boolean;
  durationMs?: number | null;
  exitCode?: number | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
  automationRunId?: string | null;
  workflowNodeId?: string | null;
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

export interface PersistedConversationSession {
  id: string;
  terminalTabId: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  messages: PersistedChatMessage[];
  compactedSummaries?: CompactedSummary[];
  lastCompactedAt?: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface PersistedWorkspaceRef {
  id: string;
  name: string;
  rootPath: string;
  locationKind?: 'local' | 'ssh';
  connectionId?: string | null;
  remotePath?: string | null;
  locationLabel?: string | null;
  branch?: string;
  currentWriter?: string;
  activeAgent?: string;
  dirtyFiles?: number;
  failingChecks?: number;
  lastSnapshot?: string | null;
  defaultName?: string;
  customName?: string | null;
}

export interface PersistedTerminalTab {
  id: string;
  title: string;
  workspaceId: string;
  selectedCli?: string;
  selectedAgent?: SelectedCustomAgent | null;
  toolApprovalMode?: 'manual' | 'auto';
  planMode?: boolean;
  fastMode?: boolean;
  effortLevel?: string | null;
  modelOverrides?: Record<string, string>;
  permissionOverrides?: Record<string, string>;
  transportSessions?: Record<string, Partial<AgentTransportSession>>;
  contextBoundariesByCli?: Record<string, Partial<PersistedCliContextBoundary>>;
  handoff?: PersistedCliHandoffState | null;
  draftPrompt?: string;
  draftAttachments?: PersistedChatAttachment[];
  status?: 'idle' | 'streaming';
  lastActiveAt?: string;
}

export interface PersistedTerminalState {
  workspaces: PersistedWorkspaceRef[];
  terminalTabs: PersistedTerminalTab[];
  activeTerminalTabId: string | null;
  chatSessions?: Record<string, PersistedConversationSession>;
}

export interface MessageSessionSeed {
  terminalTabId: string;
  session: PersistedConversationSession;
  messages: PersistedChatMessage[];
}

export interface MessageEventsAppendRequest {
  seeds: MessageSessionSeed[];
}

export interface MessageStreamUpdateRequest {
  terminalTabId: string;
  messageId: string;
  rawContent: string;
  content: string;
  contentFormat: ContentFormat | null;
  blocks: ChatMessageBlock[] | null;
  updatedAt: string;
}

export interface MessageFinalizeRequest {
  terminalTabId: string;
  messageId: string;
  rawContent: string;
  content: string;
  contentFormat: ContentFormat | null;
  blocks: ChatMessageBlock[] | null;
  transportKind: string | null;
  transportSession: AgentTransportSession | null;
  exitCode: number | null;
  durationMs: number | null;
  promptTokens: number | null;
  completionTokens: number | null;
  totalTokens: number | null;
  updatedAt: string;
}

export interface MessageBlocksUpdateRequest {
  messageId: string;
  blocks: ChatMessageBlock[];
}

export interface MessageDeleteRequest {
  terminalTabId: string;
  messageId: string;
}

export interface ChatContextTurn {
  cliId: string;
  userPrompt: string;
  assistantReply: string;
  timestamp: string;
}

export interface ChatPromptRequest {
  cliId: string;
  terminalTabId: string;
  workspaceId: string;
  assistantMessageId: string;
  prompt: string;
  projectRoot: string;
  projectName: string;
  recentTurns: ChatContextTurn[];
  writeMode: boolean;
  planMode: boolean;
  fastMode: boolean;
  effortLevel: string | null;
  modelOverride: string | null;
  permissionOverride: string | null;
  imageAttachments: string[] | null;
  transportSession: AgentTransportSession | null;
}

export interface AutoOrchestrationRequest {
  terminalTabId: string;
  workspaceId: string;
  assistantMessageId: string;
  prompt: string;
  projectRoot: string;
  projectName: string;
  recentTurns: ChatContextTurn[];
  planMode: boolean;
  fastMode: boolean;
  effortLevel: string | null;
  modelOverrides: Record<string, string>;
  permissionOverrides: Record<string, string>;
}

export interface SaveGeneratedImageArtifactRequest {
  terminalTabId: string;
  messageId: string;
  mediaType: string;
  base64Data: string;
  index: number;
  alt: string | null;
  suggestedName: string;
}

export interface StreamChunkEvent {
  terminalTabId: string;
  messageId: string;
  chunk: string;
  done: boolean;
  blocks?: ChatMessageBlock[] | null;
  exitCode?: number | null;
  durationMs?: number | null;
  finalContent?: string | null;
  contentFormat?: ContentFormat | null;
  transportSession?: AgentTransportSession | null;
  transportKind?: string | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
  interruptedByUser?: boolean | null;
  /** The chunk is the reply's whole text so far: the CLI started its reply over. */
  replacesText?: boolean | null;
}

export interface TerminalLineEvent {
  agentId: string;
  line: TerminalLine;
}

export interface ApiChatStreamEvent {
  streamId: string;
  messageId: string;
  chunk: string;
  done: boolean;
  rawContent?: string | null;
  content?: string | null;
  contentFormat?: ContentFormat | null;
  durationMs?: number | null;
  promptTokens?: number | null;
  completionTokens?: number | null;
  totalTokens?: number | null;
  [key: string]: unknown;
}

export interface PtyOutputEvent {
  terminalTabId: string;
  data: string;
  stream: 'stdout' | 'stderr' | 'exit';
}

export interface RuntimeLogLineEvent {
  workspaceId: string;
  terminalId: string;
  data: string;
}

export interface RuntimeLogSession {
  workspaceId: string;
  terminalId?: string;
  status: string;
  commandPreview?: string | null;
  profileId?: string | null;
  exitCode?: number | null;
  error?: string | null;
  [key: string]: unknown;
}

export interface InterruptChatTurnResult {
  status: 'accepted' | 'notRunning' | 'failed';
  accepted: boolean;
  pending: boolean;
  message: string;
}

export type Unsubscribe = () => void;

export interface PickedWorkspaceFolder {
  name: string;
  rootPath: string;
}

/** The sub-folders of a typed path's folder whose names begin with its last part. */
export interface FolderCompletion {
  homeDir: string;
  folder: string;
  folders: string[];
  truncated: boolean;
}
