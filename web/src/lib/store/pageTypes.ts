// The page store's types: its state, every part's actions and the store they make together. They
// live apart from the parts so that no part imports the store.

import type {
  AgentTransportSession,
  AppSettings,
  AppStateDto,
  ChatMessageBlock,
  ContentFormat,
  PersistedChatAttachment,
  SelectedCli,
  SelectedCustomAgent,
  TerminalLine,
} from '../bridge/types';
import type {
  AcpCapabilities,
  CliSkillItem,
  FileMentionCandidate,
  GitPanelData,
} from '../bridge/contract.gen';
import type { PickedFile } from '../chat/attachments';
import type { AcpCommand } from '../chat/slashCommands';
import type { LivePlan, SubagentItem } from './chatContext';
import type { GitTabActions, GitTabState } from './git/gitTabTypes';
import type { GitWorkbenchActions, GitWorkbenchState } from './git/workbenchTypes';
import type { ChatSessionRecord, TerminalTabRecord, WorkspaceRecord } from './records';

export interface FloatingNotification {
  id: string;
  eyebrow: string;
  title: string;
  message: string;
  tone: string;
}

export interface QueuedChatMessage {
  text: string;
  attachments: PersistedChatAttachment[];
  cliId: string;
  selectedAgent: SelectedCustomAgent | null;
  queuedAt: string;
}

export interface ChatFilePreviewState {
  openTabs: string[];
  activePath: string | null;
  modeByPath: Record<string, string>;
}

export interface SendOverrides {
  cliIdOverride?: string | null;
  attachmentsOverride?: PersistedChatAttachment[] | null;
  selectedAgentOverride?: SelectedCustomAgent | null;
}

export type QueueResult = 'queued' | 'empty' | 'unsupportedAttachments' | 'full' | 'unavailable';

export interface PageState extends GitWorkbenchState, GitTabState {
  appState: AppStateDto | null;
  settings: AppSettings | null;
  busyAction: 'chat' | null;
  persistenceIssue: string | null;
  floatingNotifications: FloatingNotification[];
  acpCapabilitiesByCli: Record<string, AcpCapabilities>;
  acpCapabilityStatusByCli: Record<string, 'loading' | 'ready' | 'error'>;
  cliSkillsByContext: Record<string, CliSkillItem[]>;
  cliSkillStatusByContext: Record<string, 'loading' | 'ready' | 'error'>;
  workspaces: WorkspaceRecord[];
  terminalTabs: TerminalTabRecord[];
  activeTerminalTabId: string | null;
  chatSessions: Record<string, ChatSessionRecord>;
  gitPanelsByWorkspace: Record<string, GitPanelData>;
  gitCommitMessageByWorkspace: Record<string, string>;
  gitCommitLoadingByWorkspace: Record<string, boolean>;
  gitCommitErrorByWorkspace: Record<string, string | null>;
  gitWorkbenchOpen: boolean;
  queuedChatByTab: Record<string, QueuedChatMessage>;
  livePlanByTab: Record<string, LivePlan>;
  tabSubagentsByTab: Record<string, SubagentItem[]>;
  chatFilePreviewsByTab: Record<string, ChatFilePreviewState>;
}

export interface ChatTurnActions {
  setAppState(appState: AppStateDto): void;
  appendTerminalLine(agentId: string, line: TerminalLine): void;
  loadInitialState(projectRoot?: string | null): Promise<void>;
  hydrateTerminalSession(tabId: string): Promise<void>;
  updateSettings(settings: AppSettings): Promise<AppSettings>;
  runAutoCompact(tabId: string): void;
  sendChatMessage(tabId: string, text?: string | null, overrides?: SendOverrides): Promise<void>;
  appendStreamChunk(
    tabId: string,
    messageId: string,
    chunk: string,
    blocks: ChatMessageBlock[] | null,
    replacesText?: boolean,
  ): void;
  finalizeStream(
    tabId: string,
    messageId: string,
    exitCode: number | null,
    durationMs: number | null,
    finalContent: string | null,
    contentFormat: ContentFormat | null,
    blocks: ChatMessageBlock[] | null,
    transportSession: AgentTransportSession | null,
    transportKind: string | null,
    promptTokens: number | null,
    completionTokens: number | null,
    totalTokens: number | null,
    interruptedByUser: boolean | null,
  ): void;
  interruptChatTurn(tabId?: string | null): Promise<boolean>;
  queueChatMessage(tabId: string, text?: string | null, cliId?: string | null): QueueResult;
  clearQueuedChatMessage(tabId: string): void;
  editQueuedChatMessage(tabId: string): boolean;
}

export type PageActions = ChatTurnActions &
  WorkspaceTabActions &
  ChatCommandActions &
  GitPanelActions &
  GitWorkbenchActions &
  GitTabActions;

export type PageStore = PageState & PageActions;

export interface RemoteWorkspaceInput {
  name?: string | null;
  remotePath: string;
  connectionId: string;
  locationLabel?: string | null;
}

export interface WorkspaceTabActions {
  openWorkspaceFolder(): Promise<void>;
  addRemoteWorkspace(input: RemoteWorkspaceInput): Promise<string | null>;
  createTerminalTab(workspaceId?: string | null): void;
  cloneTerminalTab(tabId?: string | null): void;
  reorderTerminalTabs(fromId: string, toId: string): void;
  closeTerminalTab(tabId: string): void;
  deleteWorkspace(workspaceId: string): Promise<void>;
  renameWorkspace(workspaceId: string, name: string): void;
  setActiveTerminalTab(tabId: string): Promise<void>;
  resetTerminalTabSession(tabId?: string | null): void;
  resetCliTransportSession(cliId: string, tabId?: string | null): void;
  setTabSelectedCli(tabId: string, cli: SelectedCli): Promise<void>;
  clearCliHandoff(tabId: string): void;
  setTabSelectedAgent(tabId: string, agent: SelectedCustomAgent | null): void;
  setTabDraftPrompt(tabId: string, text: string): void;
  addDraftChatAttachments(
    tabId: string,
    workspaceRoot: string | null,
    picked: PickedFile[],
  ): { added: number; rejected: number };
  removeDraftChatAttachment(tabId: string, attachmentId: string): void;
  openChatFilePreview(tabId: string, path: string): void;
  setActiveChatFilePreviewTab(tabId: string, path: string): void;
  closeChatFilePreviewTab(tabId: string, path: string): void;
  setChatFilePreviewMode(tabId: string, path: string, mode: 'code' | 'preview'): void;
  clearChatFilePreview(tabId: string): void;
}

export type ApprovalDecision = 'allowOnce' | 'allowAlways' | 'deny';

export interface ChatCommandActions {
  appendChatSystemMessage(tabId: string, cliId: string, text: string, exitCode?: number): void;
  deleteChatMessage(tabId: string, messageId: string): void;
  togglePlanMode(tabId?: string | null): void;
  setTabToolApprovalMode(tabId: string, mode: 'manual' | 'auto'): Promise<void>;
  respondAssistantApproval(requestId: string, decision: ApprovalDecision | string): Promise<void>;
  respondAutoRoute(tabId: string, action: 'run' | 'switch' | string): Promise<void>;
  executeAcpCommand(command: AcpCommand, tabId?: string | null): Promise<void>;
}

export interface GitPanelActions {
  applyGitPanel(workspaceId: string, panel: GitPanelData): void;
  loadGitPanel(workspaceId: string, rootPath: string): Promise<void>;
  refreshGitPanel(workspaceId?: string | null): Promise<void>;
  setGitCommitMessage(workspaceId: string, text: string): void;
  stageGitFile(workspaceId: string, path: string): Promise<void>;
  unstageGitFile(workspaceId: string, path: string): Promise<void>;
  discardGitFile(workspaceId: string, path: string): Promise<void>;
  commitGitChanges(workspaceId: string, options?: { stageAll?: boolean }): Promise<void>;
  openGitWorkbench(): void;
  closeGitWorkbench(): void;
  searchWorkspaceFiles(workspaceId: string, query: string): Promise<FileMentionCandidate[]>;
  loadCliSkills(cliId: string, workspaceId: string, force?: boolean): Promise<CliSkillItem[]>;
  loadAcpCapabilities(cliId: string, force?: boolean): Promise<AcpCapabilities | null>;
  upsertFloatingNotification(item: FloatingNotification): void;
  removeFloatingNotification(id: string): void;
}
