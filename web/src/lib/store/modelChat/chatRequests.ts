// What a request sends (the window of recent messages) and how a streamed reply is joined.

import type { ApiChatStreamEvent } from '../../bridge/types';
import {
  applyMessageRule,
  isObj,
  shownKind,
  type ApiChatAttachment,
  type ModelChatMessage,
} from './modelChatRecords';

export interface RequestMessage {
  id: string;
  role: ModelChatMessage['role'];
  content: string;
  attachments: ApiChatAttachment[] | null;
  timestamp: string;
}

export function requestWindow(messages: ModelChatMessage[], limitSetting: unknown): RequestMessage[] {
  const kept = messages
    .map(applyMessageRule)
    .filter(
      (m) => !(m.role === 'assistant' && m.error) && (m.content.trim() !== '' || !!m.attachments?.length),
    )
    .map((m) => ({
      id: m.id,
      role: m.role,
      content: m.content.trim(),
      attachments: m.attachments,
      timestamp: m.timestamp,
    }));
  const limit =
    typeof limitSetting === 'number' && Number.isFinite(limitSetting) && limitSetting > 0
      ? Math.floor(limitSetting)
      : 4;
  const system = kept.filter((m) => m.role === 'system');
  const others = kept.filter((m) => m.role !== 'system');
  const last = others.at(-1);
  if (!last) return system;
  return [...system, ...others.slice(0, -1).slice(-limit), last];
}

/** The streamed reply after one event: each field the event carries replaces the reply's own. */
export function mergeStreamEvent(
  message: ModelChatMessage,
  event: Partial<ApiChatStreamEvent>,
): ModelChatMessage {
  return applyMessageRule({
    ...message,
    id: event.messageId || message.id,
    content: event.content ?? message.content,
    rawContent: event.rawContent ?? message.rawContent ?? message.content,
    contentFormat: event.contentFormat ?? message.contentFormat,
    blocks: event.blocks?.filter(shownKind) ?? null,
    durationMs: event.durationMs ?? message.durationMs,
    promptTokens: event.promptTokens ?? message.promptTokens,
    completionTokens: event.completionTokens ?? message.completionTokens,
    totalTokens: event.totalTokens ?? message.totalTokens,
  });
}

/** The texts a streamed reply's events brought so far, its reasoning apart from its answer. */
export interface JoinedReply {
  content: string;
  reasoning: string;
}

export const NOTHING_JOINED: JoinedReply = { content: '', reasoning: '' };

/** The reply's whole text as the native side composes it: the reasoning in think tags first. */
export function composeReplyText({ content, reasoning }: JoinedReply): string {
  const r = reasoning.trim();
  if (!r) return content;
  return `<think>\n${r}\n</think>` + (content.trim() ? `\n\n${content}` : '');
}

/** What came of a streamed reply once one more of its events is joined to it. */
export function joinChunk(joined: JoinedReply, event: Partial<ApiChatStreamEvent>): JoinedReply {
  const chunk = event.chunk ?? '';
  return event.reasoning
    ? { ...joined, reasoning: joined.reasoning + chunk }
    : { ...joined, content: joined.content + chunk };
}

/**
 * The streamed reply made from what its events brought so far; `latest` is the last of them, for
 * the message id and the counts. The format is found anew, as the text may change it.
 */
export function joinedMessage(
  message: ModelChatMessage,
  joined: JoinedReply,
  latest: Partial<ApiChatStreamEvent>,
): ModelChatMessage {
  const rawContent = composeReplyText(joined);
  return applyMessageRule({
    ...message,
    id: latest.messageId || message.id,
    content: rawContent,
    rawContent,
    contentFormat: null,
    blocks: null,
    promptTokens: latest.promptTokens ?? message.promptTokens,
    completionTokens: latest.completionTokens ?? message.completionTokens,
    totalTokens: latest.totalTokens ?? message.totalTokens,
  });
}

export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim()) return error.message;
  if (typeof error === 'string' && error.trim()) return error;
  if (isObj(error)) {
    if (typeof error.message === 'string' && error.message.trim()) return error.message;
    const json = JSON.stringify(error);
    if (json !== '{}') return json;
  }
  return fallback;
}
