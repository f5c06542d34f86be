// The chat slice's state: each tab's conversation, its queued prompt, live plan and subagents, and
// the record of how a streamed reply ended.

import type {
  AgentTransportSession,
  ChatMessageBlock,
  ContentFormat,
  PersistedChatAttachment,
  RecordedTurnEnd,
  SelectedCustomAgent,
} from '../../bridge/types';
import type { QueuedChatMessageInput } from '../../bridge/contract.gen';
import type { AcpCommand } from '../../chat/slashCommands';
import type { ChatSessionRecord } from '../records';
import type { LivePlan, SubagentItem } from './chatContext';

/** The prompt a tab holds behind its turn; the native side keeps it for every page and a restart. */
export type QueuedChatMessage = Omit<QueuedChatMessageInput, 'attachments' | 'selectedAgent'> & {
  attachments: PersistedChatAttachment[];
  selectedAgent: SelectedCustomAgent | null;
};

export interface SendOverrides {
  cliIdOverride?: string | null;
  attachmentsOverride?: PersistedChatAttachment[] | null;
  selectedAgentOverride?: SelectedCustomAgent | null;
}

export type QueueResult = 'queued' | 'empty' | 'unsupportedAttachments' | 'full' | 'unavailable';

export type ApprovalDecision = 'allowOnce' | 'allowAlways' | 'deny';

/** How a streamed reply ended, as its final stream event tells it; absent fields are null. */
export interface StreamEnd {
  exitCode: number | null;
  durationMs: number | null;
  finalContent: string | null;
  contentFormat: ContentFormat | null;
  blocks: ChatMessageBlock[] | null;
  transportSession: AgentTransportSession | null;
  transportKind: string | null;
  promptTokens: number | null;
  completionTokens: number | null;
  totalTokens: number | null;
  interruptedByUser: boolean | null;
  /** What the native side stored of the end, when it ran the turn. */
  recorded: RecordedTurnEnd | null;
}

/** The end record of the given fields, the others null. */
export function streamEnd(fields: Partial<{ [K in keyof StreamEnd]: StreamEnd[K] | undefined }>): StreamEnd {
  return {
    exitCode: fields.exitCode ?? null,
    durationMs: fields.durationMs ?? null,
    finalContent: fields.finalContent ?? null,
    contentFormat: fields.contentFormat ?? null,
    blocks: fields.blocks ?? null,
    transportSession: fields.transportSession ?? null,
    transportKind: fields.transportKind ?? null,
    promptTokens: fields.promptTokens ?? null,
    completionTokens: fields.completionTokens ?? null,
    totalTokens: fields.totalTokens ?? null,
    interruptedByUser: fields.interruptedByUser ?? null,
    recorded: fields.recorded ?? null,
  };
}

export interface ChatState {
  busyAction: 'chat' | null;
  chatSessions: Record<string, ChatSessionRecord>;
  queuedChatByTab: Record<string, QueuedChatMessage>;
  livePlanByTab: Record<string, LivePlan>;
  tabSubagentsByTab: Record<string, SubagentItem[]>;
}

export interface ChatTurnActions {
  sendChatMessage(tabId: string, text?: string | null, overrides?: SendOverrides): Promise<void>;
  appendStreamChunk(
    tabId: string,
    messageId: string,
    chunk: string,
    blocks: ChatMessageBlock[] | null,
    replacesText?: boolean,
  ): void;
  finalizeStream(tabId: string, messageId: string, end: StreamEnd): void;
  interruptChatTurn(tabId?: string | null): Promise<boolean>;
  queueChatMessage(tabId: string, text?: string | null, cliId?: string | null): QueueResult;
  clearQueuedChatMessage(tabId: string): void;
  editQueuedChatMessage(tabId: string): boolean;
  /** The native side's word of a tab's queued prompt, from any page, with why it did not run. */
  applyQueueChange(tabId: string, queued: QueuedChatMessage | null, refusal?: string | null): void;
  runAutoCompact(tabId: string): void;
}

export interface ChatCommandActions {
  appendChatSystemMessage(tabId: string, cliId: string, text: string, exitCode?: number): void;
  deleteChatMessage(tabId: string, messageId: string): void;
  togglePlanMode(tabId?: string | null): void;
  setTabToolApprovalMode(tabId: string, mode: 'manual' | 'auto'): Promise<void>;
  respondAssistantApproval(requestId: string, decision: ApprovalDecision | string): Promise<void>;
  respondAutoRoute(tabId: string, action: 'run' | 'switch' | string): Promise<void>;
  executeAcpCommand(command: AcpCommand, tabId?: string | null): Promise<void>;
}

export function initialChatState(): ChatState {
  return {
    busyAction: null,
    chatSessions: {},
    queuedChatByTab: {},
    livePlanByTab: {},
    tabSubagentsByTab: {},
  };
}
