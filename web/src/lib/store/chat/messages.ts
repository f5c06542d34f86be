// The one place a conversation's messages change: every change is a typed action on the list.

import type { ChatImageArtifact, ChatMessageBlock, ContentFormat } from '../../bridge/types';
import { classifyCliText, normalizeCliText } from '../../chat/cliText';
import type { ChatMessage } from '../records';

export const INTERRUPTED_NO_TEXT = 'Response interrupted before completion. You can retry this prompt.';
export const INTERRUPTED_PARTIAL = 'Streaming stopped before completion. This response may be partial.';
/** The state of an approval whose turn is gone. */
export const APPROVAL_EXPIRED = 'expired';

/** What finalising a reply sets on it, its text already taken from the end record or the stream. */
export interface FinalizedReply {
  text: string;
  contentFormat: ContentFormat | null;
  blocks: ChatMessageBlock[] | null;
  exitCode: number | null;
  durationMs: number | null;
  transportKind: string | null;
  promptTokens: number | null;
  completionTokens: number | null;
  totalTokens: number | null;
  interruptedByUser: boolean;
}

export type MessageAction =
  | { type: 'append'; messages: ChatMessage[] }
  | { type: 'rename'; fromId: string; toId: string }
  | { type: 'remove'; messageId: string }
  | { type: 'fail'; messageId: string; text: string }
  | {
      type: 'streamChunk';
      index: number;
      chunk: string;
      blocks: ChatMessageBlock[] | null;
      replacesText: boolean;
    }
  | { type: 'finalize'; index: number; reply: FinalizedReply }
  | { type: 'addImages'; messageId: string; artifacts: ChatImageArtifact[] }
  | { type: 'setBlocks'; messageId: string; blocks: ChatMessageBlock[] }
  | { type: 'setApprovalState'; requestId: string; state: string }
  | { type: 'compact'; messages: ChatMessage[] }
  | { type: 'finalizeStale'; keep?: ReadonlySet<string> };

const isApprovalOf = (requestId: string) => (b: ChatMessageBlock) =>
  b.kind === 'approvalRequest' && b.requestId === requestId;

function at(messages: ChatMessage[], index: number, change: (m: ChatMessage) => ChatMessage): ChatMessage[] {
  const next = [...messages];
  next[index] = change(messages[index]);
  return next;
}

function byId(messages: ChatMessage[], id: string, change: (m: ChatMessage) => ChatMessage): ChatMessage[] {
  return messages.map((m) => (m.id === id ? change(m) : m));
}

function withImages(message: ChatMessage, artifacts: ChatImageArtifact[]): ChatMessage {
  const blocks = [...(message.blocks ?? [])];
  const known = new Set(
    blocks
      .filter((b) => b.kind === 'image')
      .map((b) => (b.artifact as ChatImageArtifact | undefined)?.id)
      .filter(Boolean),
  );
  for (const artifact of artifacts) {
    if (artifact && !known.has(artifact.id)) {
      blocks.push({ kind: 'image', artifact });
      known.add(artifact.id);
    }
  }
  return { ...message, blocks };
}

function finalized(target: ChatMessage, reply: FinalizedReply): ChatMessage {
  const text = reply.text || target.rawContent || target.content || '';
  const keptBlocks = reply.blocks ?? target.blocks ?? null;
  const common = {
    transportKind: reply.transportKind ?? target.transportKind ?? null,
    isStreaming: false,
    exitCode: reply.exitCode,
    durationMs: reply.durationMs,
    promptTokens: reply.promptTokens ?? target.promptTokens ?? null,
    completionTokens: reply.completionTokens ?? target.completionTokens ?? null,
    totalTokens: reply.totalTokens ?? target.totalTokens ?? null,
  };
  const interruptedEmpty = reply.interruptedByUser && !text.trim() && !(keptBlocks && keptBlocks.length > 0);
  if (interruptedEmpty) {
    return {
      ...target,
      ...common,
      rawContent: INTERRUPTED_NO_TEXT,
      content: normalizeCliText(INTERRUPTED_NO_TEXT),
      contentFormat: 'log',
      blocks: [{ kind: 'status', level: 'warning', text: INTERRUPTED_NO_TEXT }],
    };
  }
  return {
    ...target,
    ...common,
    rawContent: text,
    content: normalizeCliText(text),
    contentFormat: reply.contentFormat ?? classifyCliText(text),
    blocks: keptBlocks,
  };
}

/** A reply whose stream died: what it had kept, or the notice that it has nothing, and a warning. */
export function finalizeStaleMessage(message: ChatMessage): ChatMessage {
  const original = message.rawContent || message.content || '';
  const text = original.trim();
  let next: ChatMessage;
  let notice: string;
  if (text) {
    notice = INTERRUPTED_PARTIAL;
    next = {
      ...message,
      rawContent: original,
      content: normalizeCliText(original),
      contentFormat: message.contentFormat || classifyCliText(original),
    };
  } else {
    notice = INTERRUPTED_NO_TEXT;
    next = { ...message, rawContent: notice, content: normalizeCliText(notice), contentFormat: 'log' };
  }
  // Nothing waits for an answer any more: a card still pending would offer Yes to no one.
  const blocks = (message.blocks ?? []).map((b) =>
    b.kind === 'approvalRequest' && (!b.state || b.state === 'pending')
      ? { ...b, state: APPROVAL_EXPIRED }
      : b,
  );
  const already = blocks.some((b) => b.kind === 'status' && b.level === 'warning' && b.text === notice);
  if (!already) blocks.push({ kind: 'status', level: 'warning', text: notice });
  return { ...next, blocks, isStreaming: false, exitCode: message.exitCode ?? 1 };
}

export function reduceMessages(messages: ChatMessage[], action: MessageAction): ChatMessage[] {
  switch (action.type) {
    case 'append':
      return [...messages, ...action.messages];
    case 'rename':
      return byId(messages, action.fromId, (m) => ({ ...m, id: action.toId }));
    case 'remove':
      return messages.filter((m) => m.id !== action.messageId);
    case 'fail':
      return byId(messages, action.messageId, (m) => ({
        ...m,
        content: action.text,
        rawContent: action.text,
        contentFormat: 'log',
        blocks: [{ kind: 'status', level: 'error', text: action.text }],
        isStreaming: false,
        exitCode: 1,
      }));
    case 'streamChunk':
      return at(messages, action.index, (m) => {
        const rawContent = action.replacesText
          ? action.chunk
          : `${m.rawContent || m.content || ''}${action.chunk}`;
        return {
          ...m,
          rawContent,
          content: normalizeCliText(rawContent),
          contentFormat: 'plain',
          blocks: action.blocks ?? m.blocks ?? null,
        };
      });
    case 'finalize':
      return at(messages, action.index, (m) => finalized(m, action.reply));
    case 'addImages':
      return byId(messages, action.messageId, (m) => withImages(m, action.artifacts));
    case 'setBlocks':
      return byId(messages, action.messageId, (m) => ({ ...m, blocks: action.blocks }));
    case 'setApprovalState':
      return messages.map((m) =>
        m.blocks?.some(isApprovalOf(action.requestId))
          ? {
              ...m,
              blocks: m.blocks.map((b) =>
                isApprovalOf(action.requestId)(b) ? { ...b, state: action.state } : b,
              ),
            }
          : m,
      );
    case 'compact':
      return action.messages;
    case 'finalizeStale':
      return messages.map((m) => (m.isStreaming && !action.keep?.has(m.id) ? finalizeStaleMessage(m) : m));
  }
}
