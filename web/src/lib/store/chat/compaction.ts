// Compaction: a long session's older turns folded into a summary a CLI reads instead.

import type { ChatMessageBlock, CompactedSummary } from '../../bridge/types';
import { cutAtCodePoint, summaryCut } from '../../chat/cliText';
import { blockField, type BlockKey } from '../../chat/blocks';
import type { ChatMessage, ChatSessionRecord } from '../records';
import { nowIso, systemNote } from '../records';
import { estimateMessagesTokens, estimateTokens, pairTurns, textOf, type Turn } from './recentTurns';

// Summary ids: the page's own counter keeps two ids of one millisecond apart.
let summaryCounter = 0;
export function makeSummaryId(prefix: 'cs' | 'boundary' | 'fullboundary', now = Date.now()): string {
  summaryCounter += 1;
  return `${prefix}_${now.toString(36)}_${summaryCounter}`;
}

function unique(items: string[]): string[] {
  return [...new Set(items)];
}

export function blocksOf(m: ChatMessage): ChatMessageBlock[] {
  return m.blocks ?? [];
}

export function stringField(block: ChatMessageBlock, key: BlockKey): string | null {
  const value = blockField(block, key);
  return typeof value === 'string' ? value : null;
}

export function nonZeroExit(value: unknown): value is number {
  return typeof value === 'number' && value !== 0;
}

export function summaryText(summary: Omit<CompactedSummary, 'tokenEstimate'>): string {
  const lines: [string, string][] = [
    ['Intent: ', summary.intent],
    ['Context: ', summary.technicalContext],
    ['Changed files: ', summary.changedFiles.join(', ')],
    ['Errors/Fixes: ', summary.errorsAndFixes],
    ['Current state: ', summary.currentState],
    ['Next steps: ', summary.nextSteps],
  ];
  return lines
    .filter(([, value]) => value !== '')
    .map(([label, value]) => label + value)
    .join('\n');
}

export function compactedSummaryOf(
  messages: ChatMessage[],
  tabId: string,
  cliId: string,
  previousVersion = 0,
): CompactedSummary {
  const firstUser = messages.find((m) => m.role === 'user');
  const lastUser = [...messages].reverse().find((m) => m.role === 'user');
  const lastAssistant = [...messages].reverse().find((m) => m.role === 'assistant' && !m.isStreaming);
  const changedFiles = unique(
    messages.flatMap((m) =>
      blocksOf(m)
        .filter((b) => b.kind === 'fileChange')
        .map((b) => stringField(b, 'path'))
        .filter((p): p is string => p !== null),
    ),
  );
  const tools = unique(
    messages.flatMap((m) =>
      blocksOf(m)
        .map((b) =>
          b.kind === 'tool' ? stringField(b, 'tool') : b.kind === 'command' ? stringField(b, 'label') : null,
        )
        .filter((t): t is string => Boolean(t)),
    ),
  );
  const context: string[] = [];
  if (changedFiles.length > 0) context.push(`Files: ${changedFiles.join(', ')}`);
  if (tools.length > 0) context.push(`Tools: ${tools.join(', ')}`);
  const errors: string[] = [];
  for (const m of messages) {
    if (nonZeroExit(m.exitCode)) errors.push(summaryCut(textOf(m), 300));
    for (const b of blocksOf(m)) {
      if (b.kind === 'command' && nonZeroExit(b.exitCode)) {
        const output = stringField(b, 'output');
        errors.push(`${stringField(b, 'command') ?? ''}: ${output ? cutAtCodePoint(output, 200) : 'failed'}`);
      } else if (b.kind === 'status' && b.level === 'error') {
        errors.push(cutAtCodePoint(stringField(b, 'text') ?? '', 200));
      }
    }
  }
  const base = {
    id: makeSummaryId('cs'),
    sourceTabId: tabId,
    sourceCli: cliId,
    timestamp: nowIso(),
    intent: firstUser ? summaryCut(firstUser.content, 600) : 'Unknown intent',
    technicalContext: context.join('\n'),
    changedFiles,
    errorsAndFixes: errors.slice(-5).join('\n'),
    currentState: lastAssistant ? summaryCut(textOf(lastAssistant), 600) : '',
    nextSteps: lastUser ? summaryCut(lastUser.content, 400) : '',
    version: previousVersion + 1,
  };
  return { ...base, tokenEstimate: estimateTokens(summaryText(base)) };
}

const PARTIAL_COMPACT_TOKENS = 200000;
const FULL_COMPACT_TOKENS = 400000;
const TURNS_KEPT_PARTIAL = 20;
const TURNS_KEPT_FULL = 12;
const MESSAGES_NEVER_TRIMMED = 10;
const RAW_TEXT_KEPT = 2000;

function turnMessages(turns: Turn[]): Set<ChatMessage> {
  return new Set(turns.flatMap((t) => [t.user, t.assistant]));
}

export interface CompactionResult {
  messages: ChatMessage[];
  compactedSummaries: CompactedSummary[];
  /** True when a summary was made; false when only raw texts were trimmed. */
  compacted: boolean;
}

/** The compaction of a session for a CLI, or null when nothing would change. */
export function compactSession(
  session: ChatSessionRecord,
  tabId: string,
  cliId: string,
): CompactionResult | null {
  let messages = session.messages;
  let summaries = session.compactedSummaries;
  let compacted = false;
  const previousVersion = summaries.length > 0 ? Math.max(...summaries.map((s) => s.version)) : 0;
  const estimate = estimateMessagesTokens(messages);
  const turns = pairTurns(messages);
  if (estimate >= FULL_COMPACT_TOKENS) {
    const summary = compactedSummaryOf(messages, tabId, cliId, previousVersion);
    if (summaries.length > 0) {
      summary.intent = [...summaries.map((s) => s.intent).filter((i) => i !== ''), summary.intent].join(
        ' → ',
      );
      summary.changedFiles = unique([...summaries.flatMap((s) => s.changedFiles), ...summary.changedFiles]);
      summary.tokenEstimate = estimateTokens(summaryText(summary));
    }
    const kept = turnMessages(turns.slice(-TURNS_KEPT_FULL));
    const note = systemNote(
      null,
      `[Full context compaction — entire history summarised. ${messages.length} messages compressed.]`,
      null,
      null,
      makeSummaryId('fullboundary'),
    );
    messages = [note, ...messages.filter((m) => kept.has(m))];
    summaries = [summary];
    compacted = true;
  } else if (estimate >= PARTIAL_COMPACT_TOKENS && turns.length > TURNS_KEPT_PARTIAL) {
    const old = turns.slice(0, -TURNS_KEPT_PARTIAL);
    const oldMessages = turnMessages(old);
    const summary = compactedSummaryOf(
      messages.filter((m) => oldMessages.has(m)),
      tabId,
      cliId,
      previousVersion,
    );
    const note = systemNote(
      null,
      `[Context compacted — ${old.length} turns summarised. See compacted summary for prior context.]`,
      null,
      null,
      makeSummaryId('boundary'),
    );
    const firstStamp = old[0].user.timestamp;
    const rest = messages.filter((m) => !oldMessages.has(m));
    const earlySystem = rest.filter((m) => m.role === 'system' && m.timestamp <= firstStamp);
    const early = new Set(earlySystem);
    messages = [...earlySystem, note, ...rest.filter((m) => !early.has(m))];
    summaries = [...summaries, summary];
    compacted = true;
  }
  let trimmed = false;
  if (messages.length > MESSAGES_NEVER_TRIMMED) {
    const cut = messages.length - MESSAGES_NEVER_TRIMMED;
    messages = messages.map((m, i) => {
      if (i >= cut || !m.rawContent || m.rawContent.length <= RAW_TEXT_KEPT) return m;
      trimmed = true;
      return { ...m, rawContent: `${cutAtCodePoint(m.rawContent, RAW_TEXT_KEPT)}\n[...truncated]` };
    });
  }
  if (!compacted && !trimmed) return null;
  return { messages, compactedSummaries: summaries, compacted };
}
