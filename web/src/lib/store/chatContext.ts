// Records the page derives from a conversation: recent turns for a prompt, working memory, live
// plans and subagents. Compaction and the subagent derivation arrive with the context views.

import type { ChatContextTurn, ChatMessageBlock, PersistedWorkingMemorySnapshot } from '../bridge/types';
import { cutAtCodePoint, summaryCut } from '../chat/cliText';
import type { ChatMessage, ChatSessionRecord } from './records';
import { nowIso } from './records';

export interface LivePlan {
  messageId: string;
  cliId: string;
  blocks: ChatMessageBlock[];
  updatedAt: string;
}

export interface SubagentItem {
  id: string;
  cliId: string;
  label: string;
  description: string;
  status: string | null;
  source: 'block' | 'tool';
  sourceTool: string | null;
  updatedAt: string;
}

const PLAN_KINDS = new Set(['plan', 'orchestrationPlan', 'orchestrationStep']);

export function livePlanOfMessage(message: ChatMessage): LivePlan | null {
  if (!message.cliId || !message.blocks) return null;
  const plans = message.blocks.filter((block) => PLAN_KINDS.has(block.kind));
  if (plans.length === 0) return null;
  return {
    messageId: message.id,
    cliId: message.cliId,
    blocks: plans.map((b) => ({ ...b })),
    updatedAt: nowIso(),
  };
}

export function computeLivePlans(sessions: Record<string, ChatSessionRecord>): Record<string, LivePlan> {
  const plans: Record<string, LivePlan> = {};
  for (const [tabId, session] of Object.entries(sessions)) {
    for (let i = session.messages.length - 1; i >= 0; i -= 1) {
      const m = session.messages[i];
      if (m.role !== 'assistant' || !m.isStreaming) continue;
      const plan = livePlanOfMessage(m);
      if (plan) {
        plans[tabId] = plan;
        break;
      }
    }
  }
  return plans;
}

export function computeSubagents(
  _sessions: Record<string, ChatSessionRecord>,
): Record<string, SubagentItem[]> {
  return {};
}

// ---- token estimate and recent turns ----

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

interface Turn {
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

const TURN_BUDGET: Record<string, number> = { claude: 16000, codex: 10000, gemini: 10000 };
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

function textOf(m: ChatMessage): string {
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
  const budget = TURN_BUDGET[cli] ?? 10000;
  const others = scored.slice(0, -1).sort((a, b) => b.score - a.score || a.index - b.index);
  for (const turn of others) {
    if (taken.length >= 12) break;
    if (total + turn.tokens > budget) continue;
    taken.push(turn);
    total += turn.tokens;
  }
  return taken.sort((a, b) => a.index - b.index).map((t) => t.entry);
}

// ---- working memory ----

const BUILD_WORD = /\b(?:build|compile|test|check|lint)\b/i;

export function workingMemoryOf(messages: ChatMessage[]): PersistedWorkingMemorySnapshot {
  const recent = messages.slice(-120);
  const clis: string[] = [];
  const files: string[] = [];
  const commands: string[] = [];
  const errors: string[] = [];
  let buildStatus: PersistedWorkingMemorySnapshot['buildStatus'] = 'unknown';
  for (const m of recent) {
    if (m.cliId && !clis.includes(m.cliId)) clis.push(m.cliId);
    for (const block of m.blocks ?? []) {
      if (block.kind === 'fileChange' && typeof block.path === 'string' && !files.includes(block.path)) {
        files.push(block.path);
      } else if (block.kind === 'command' && typeof block.command === 'string') {
        commands.push(block.command);
        const exit = block.exitCode;
        if (typeof exit === 'number' && exit !== 0) errors.push(`${block.command}: exit ${exit}`);
        if (BUILD_WORD.test(block.command) && typeof exit === 'number') {
          buildStatus = exit === 0 ? 'passing' : 'failing';
        }
      } else if (block.kind === 'status' && block.level === 'error' && typeof block.text === 'string') {
        errors.push(cutAtCodePoint(block.text, 200));
      }
    }
  }
  return {
    modifiedFiles: files.slice(-30),
    activeErrors: errors.slice(-8),
    recentCommands: commands.slice(-10),
    buildStatus,
    keyDecisions: [],
    contributingClis: clis,
    updatedAt: nowIso(),
  };
}
