// A conversation's token estimate and the recent turns a prompt carries, within a CLI's budget.

import type { ChatContextTurn } from '../../bridge/types';
import { summaryCut } from '../../chat/cliText';
import type { ChatMessage } from '../records';
import { isCliId, type CliId } from '../../clis';

const CJK = /[\u4e00-\u9fff\u3400-\u4dbf\uf900-\ufaff]/g;

export function estimateTokens(text: string | null | undefined): number {
  if (!text) return 0;
  const length = text.length;
  let ideographs: number;
  if (length <= 12000) ideographs = (text.match(CJK) ?? []).length;
  else {
    const sample = text.slice(0, 6000) + text.slice(-6000);
    ideographs = Math.round(((sample.match(CJK) ?? []).length / 12000) * length);
  }
  return Math.ceil(ideographs / 2 + (length - ideographs) / 4);
}

export interface Turn {
  user: ChatMessage;
  assistant: ChatMessage;
}

export function pairTurns(messages: ChatMessage[]): Turn[] {
  const turns: Turn[] = [];
  let open: ChatMessage | null = null;
  for (const m of messages) {
    if (m.role === 'user') open = m;
    else if (m.role === 'assistant' && !m.isStreaming && open) {
      turns.push({ user: open, assistant: m });
      open = null;
    }
  }
  return turns;
}

// Each CLI's budget of recent-turn tokens; a new CLI's row makes tsc ask for its own.
const TURN_BUDGET: Record<CliId, number> = { claude: 16000, codex: 10000, gemini: 10000 };
const KEYWORDS = [
  'root cause',
  'decision',
  'resolved',
  'fixed',
  'changed',
  'updated',
  'recommend',
  'next step',
];

export function textOf(m: ChatMessage): string {
  return m.rawContent || m.content || '';
}

export function recentTurnsFor(cli: string, messages: ChatMessage[]): ChatContextTurn[] {
  const turns = pairTurns(messages.slice(-96));
  if (turns.length === 0) return [];
  const scored = turns.map((turn, index) => {
    const exit = turn.assistant.exitCode;
    const failed = exit !== null && exit !== undefined && exit !== 0;
    const raw = textOf(turn.assistant);
    const reply = failed ? `[FAILED exit=${exit}] ${summaryCut(raw, 1500)}` : summaryCut(raw, 3000);
    const entry: ChatContextTurn = {
      cliId: turn.assistant.cliId || cli,
      userPrompt: textOf(turn.user),
      assistantReply: reply,
      timestamp: turn.assistant.timestamp,
    };
    const tokens = estimateTokens(entry.userPrompt) + estimateTokens(reply) + 8;
    const blocks = turn.assistant.blocks ?? [];
    const hasError = blocks.some((b) => b.kind === 'status' && b.level === 'error');
    const hasFile = blocks.some((b) => b.kind === 'fileChange');
    const hasTool = blocks.some((b) => b.kind === 'command' || b.kind === 'tool');
    const lower = reply.toLowerCase();
    const keyword = KEYWORDS.some((k) => lower.includes(k));
    let score = entry.cliId !== cli ? 4 : -3;
    if (failed || hasError) score += 4;
    if (hasFile) score += 3;
    if (hasTool) score += 2;
    if (keyword) score += 2;
    if (index <= 2) score += 3;
    else if (index <= 5) score += 1.5;
    if (lower.length < 120 && !(failed || hasError || hasFile || hasTool || keyword)) score -= 4;
    return { index, entry, tokens, score: score / Math.max(tokens, 1) };
  });
  const newest = scored[scored.length - 1];
  const taken = [newest];
  let total = newest.tokens;
  const budget = isCliId(cli) ? TURN_BUDGET[cli] : 10000;
  const others = scored.slice(0, -1).sort((a, b) => b.score - a.score || a.index - b.index);
  for (const turn of others) {
    if (taken.length >= 12) break;
    if (total + turn.tokens > budget) continue;
    taken.push(turn);
    total += turn.tokens;
  }
  return taken.sort((a, b) => a.index - b.index).map((t) => t.entry);
}

export function estimateMessageTokens(message: ChatMessage): number {
  let tokens = estimateTokens(message.content);
  if (message.rawContent) tokens = Math.max(tokens, estimateTokens(message.rawContent));
  return tokens + 4;
}

export function estimateMessagesTokens(messages: ChatMessage[]): number {
  return messages.reduce((sum, m) => sum + estimateMessageTokens(m), 0);
}
