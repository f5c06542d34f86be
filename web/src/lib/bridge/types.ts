// The page's names for what it exchanges with the native side: every record is the generated
// contract's, in the form the native side writes unless said otherwise below.

import type {
  ChatImageArtifactInput,
  ChatMessageBlockInput,
  CompactedSummary,
  PersistedChatAttachmentInput,
  PersistedChatMessageInput,
  PersistedConversationSessionInput,
  SelectedCustomAgent,
} from './contract.gen';

export type {
  AgentCard,
  AgentRuntime,
  AgentTransportSession,
  ApiChatStreamEvent,
  AppSettings,
  AppStateDto,
  AttachmentKind,
  ChatContextTurn,
  ChatRole,
  CompactedSummary,
  ContentFormat,
  CustomAgentConfig,
  CustomPromptTemplate,
  FolderCompletion,
  InterruptChatTurnResult,
  LocationKind,
  PersistedCliContextBoundary,
  PersistedCliHandoffState,
  PersistedTerminalState,
  PersistedTerminalTab,
  PersistedWorkingMemorySnapshot,
  PersistedWorkspaceRef,
  PickedWorkspaceFolder,
  PtyOutputEvent,
  RecordedTurnEnd,
  RuntimeLogLineEvent,
  RuntimeLogSession,
  RunningTurn,
  SelectedCustomAgent,
  StorageInfo,
  StreamChunkEvent,
  TerminalLine,
  TerminalLineEvent,
  WorkspaceState,
} from './contract.gen';

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: unknown };

export type { CliId } from './contract.gen';
import type { CliId } from './contract.gen';
export type SelectedCli = CliId | 'auto';

// The chat's records as the page keeps them: it makes messages and blocks itself and sends them
// back, so they take the form the native readers accept.
export type ChatMessageBlock = ChatMessageBlockInput;
export type ChatImageArtifact = ChatImageArtifactInput;
/** `previewSource` is the page's own: where a picked image is shown from while it is a draft. */
export type PersistedChatAttachment = PersistedChatAttachmentInput & { previewSource?: string | null };
export type PersistedChatMessage = Omit<PersistedChatMessageInput, 'attachments' | 'selectedAgent'> & {
  attachments?: PersistedChatAttachment[];
  selectedAgent?: SelectedCustomAgent | null;
};
export type PersistedConversationSession = Omit<PersistedConversationSessionInput, 'messages'> & {
  messages: PersistedChatMessage[];
  compactedSummaries?: CompactedSummary[];
};

export type Unsubscribe = () => void;
