// A run's log as the automation pages show it: the stored conversation's messages, and the stream
// chunks of the run's tab merged into them while it runs.

import type { PersistedChatMessage } from '../../bridge/types';

export type RunMessage = Pick<PersistedChatMessage, 'id' | 'role' | 'content' | 'timestamp'> & {
  rawContent?: string | null;
  cliId?: string | null;
};

export interface StreamChunk {
  terminalTabId: string;
  messageId: string;
  chunk: string;
  done: boolean;
  finalContent?: string | null;
  contentFormat?: string | null;
  transportKind?: string | null;
  blocks?: unknown[] | null;
  durationMs?: number | null;
  exitCode?: number | null;
  replacesText?: boolean | null;
}

export type LiveMessage = RunMessage & {
  contentFormat?: string | null;
  transportKind?: string | null;
  blocks?: unknown[] | null;
  durationMs?: number | null;
  exitCode?: number | null;
  isStreaming?: boolean;
};

/** One "stream-chunk" event merged into the run's message list. */
export function mergeStreamChunk(
  messages: readonly LiveMessage[],
  e: StreamChunk,
  now: string = new Date().toISOString(),
): LiveMessage[] {
  const at = messages.findIndex((m) => m.id === e.messageId);
  const optional = (m: LiveMessage | null) => ({
    contentFormat: e.contentFormat ?? m?.contentFormat ?? 'log',
    transportKind: e.transportKind ?? m?.transportKind ?? null,
    blocks: e.blocks ?? m?.blocks ?? null,
    durationMs: e.durationMs ?? m?.durationMs ?? null,
    exitCode: e.exitCode ?? m?.exitCode ?? null,
  });
  if (at < 0) {
    const text = e.done ? (e.finalContent ?? e.chunk) : e.chunk;
    return [
      ...messages,
      {
        id: e.messageId,
        role: 'assistant',
        cliId: null,
        timestamp: now,
        content: text,
        rawContent: text,
        ...optional(null),
        isStreaming: !e.done,
      },
    ];
  }
  const m = messages[at];
  const raw = m.rawContent ?? m.content ?? '';
  const nextRaw = e.done ? raw : e.replacesText ? e.chunk : raw + e.chunk;
  const next: LiveMessage = {
    ...m,
    rawContent: nextRaw,
    content: e.done ? m.content || raw : nextRaw,
    ...optional(m),
    isStreaming: !e.done,
  };
  return messages.map((x, i) => (i === at ? next : x));
}
