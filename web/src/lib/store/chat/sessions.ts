// Helpers the chat slice's parts share: the message a stream acts on, a tab changed in place, and
// the chat-record commands that follow a change.

import type { AgentTransportSession } from '../../bridge/types';
import type { ChatMessage, ChatSessionRecord, TerminalTabRecord } from '../records';
import type { StoreKit } from '../storeKit';
import { computeSubagents } from './chatContext';
import { reduceMessages, type MessageAction } from './messages';

/** The message a stream operation acts on: by id, else the single streaming assistant reply. */
export function findTargetIndex(session: ChatSessionRecord, messageId: string): number {
  const byId = session.messages.findIndex((m) => m.id === messageId);
  if (byId >= 0) return byId;
  const streaming = session.messages
    .map((m, i) => ({ m, i }))
    .filter(({ m }) => m.role === 'assistant' && m.isStreaming);
  return streaming.length === 1 ? streaming[0].i : -1;
}

export function highestSummaryVersion(session: ChatSessionRecord): number | null {
  if (session.compactedSummaries.length === 0) return null;
  return Math.max(...session.compactedSummaries.map((s) => s.version));
}

/** The session with one message action applied; its time stays unless given. */
export function applyMessages(
  session: ChatSessionRecord,
  action: MessageAction,
  updatedAt?: string,
): ChatSessionRecord {
  const messages = reduceMessages(session.messages, action);
  return updatedAt === undefined ? { ...session, messages } : { ...session, messages, updatedAt };
}

export function createSessionKit(kit: StoreKit) {
  const { bridge, set } = kit;

  const updateTab = (tabId: string, change: (tab: TerminalTabRecord) => TerminalTabRecord) => {
    set((s) => ({ terminalTabs: s.terminalTabs.map((t) => (t.id === tabId ? change(t) : t)) }));
  };

  const renameMessage = (tabId: string, fromId: string, toId: string) => {
    if (fromId === toId) return;
    set((s) => {
      const session = s.chatSessions[tabId];
      if (!session || !session.messages.some((m) => m.id === fromId)) return {};
      const chatSessions = {
        ...s.chatSessions,
        [tabId]: applyMessages(session, { type: 'rename', fromId, toId }),
      };
      return { chatSessions, tabSubagentsByTab: computeSubagents(chatSessions) };
    });
    kit.saveNow();
  };

  const queueFinalize = (
    tabId: string,
    message: ChatMessage,
    session: ChatSessionRecord,
    transportSession: AgentTransportSession | null,
  ) => {
    const request = {
      terminalTabId: tabId,
      messageId: message.id,
      rawContent: message.rawContent ?? message.content,
      content: message.content,
      contentFormat: message.contentFormat ?? null,
      blocks: message.blocks ?? null,
      transportKind: message.transportKind ?? null,
      transportSession,
      exitCode: message.exitCode ?? null,
      durationMs: message.durationMs ?? null,
      promptTokens: message.promptTokens ?? null,
      completionTokens: message.completionTokens ?? null,
      totalTokens: message.totalTokens ?? null,
      updatedAt: session.updatedAt,
    };
    kit.enqueue(() => bridge.finalizeChatMessage(request));
  };

  return { updateTab, renameMessage, queueFinalize };
}

export type SessionKit = ReturnType<typeof createSessionKit>;
