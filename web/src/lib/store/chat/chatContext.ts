// Records the page derives from a conversation: the token estimate, recent turns for a prompt,
// working memory, compaction, hand-over facts, live plans and subagents.

import type {
  ChatContextTurn,
  ChatMessageBlock,
  CompactedSummary,
  PersistedWorkingMemorySnapshot,
} from '../../bridge/types';
import { cutAtCodePoint, summaryCut } from '../../chat/cliText';
import { blockField, type BlockKey } from '../../chat/blocks';
import type { ChatMessage, ChatSessionRecord } from '../records';
import { nowIso, systemNote } from '../records';
import { isCliId, type CliId } from '../../clis';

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

export function estimateMessageTokens(message: ChatMessage): number {
  let tokens = estimateTokens(message.content);
  if (message.rawContent) tokens = Math.max(tokens, estimateTokens(message.rawContent));
  return tokens + 4;
}

export function estimateMessagesTokens(messages: ChatMessage[]): number {
  return messages.reduce((sum, m) => sum + estimateMessageTokens(m), 0);
}

// ---- compaction ----

// Summary ids: the page's own counter keeps two ids of one millisecond apart.
let summaryCounter = 0;
export function makeSummaryId(prefix: 'cs' | 'boundary' | 'fullboundary', now = Date.now()): string {
  summaryCounter += 1;
  return `${prefix}_${now.toString(36)}_${summaryCounter}`;
}

function unique(items: string[]): string[] {
  return [...new Set(items)];
}

function blocksOf(m: ChatMessage): ChatMessageBlock[] {
  return m.blocks ?? [];
}

function stringField(block: ChatMessageBlock, key: BlockKey): string | null {
  const value = blockField(block, key);
  return typeof value === 'string' ? value : null;
}

function nonZeroExit(value: unknown): value is number {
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

// ---- hand-over facts ----

export interface HandoverFacts {
  latestUserPrompt: string | null;
  latestAssistantSummary: string | null;
  relevantFiles: string[];
}

export function handoverFactsOf(messages: ChatMessage[]): HandoverFacts {
  let latestUserPrompt: string | null = null;
  let latestAssistantSummary: string | null = null;
  let relevantFiles: string[] = [];
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i];
    if (m.role !== 'assistant' || m.isStreaming || nonZeroExit(m.exitCode)) continue;
    latestAssistantSummary = summaryCut(textOf(m), 420);
    relevantFiles = blocksOf(m)
      .filter((b) => b.kind === 'fileChange')
      .map((b) => stringField(b, 'path'))
      .filter((p): p is string => p !== null);
    const user = messages
      .slice(0, i)
      .reverse()
      .find((u) => u.role === 'user');
    if (user) latestUserPrompt = textOf(user);
    break;
  }
  if (latestUserPrompt === null) {
    const newestUser = [...messages].reverse().find((m) => m.role === 'user');
    latestUserPrompt = newestUser ? textOf(newestUser) : null;
  }
  return { latestUserPrompt, latestAssistantSummary, relevantFiles };
}

// ---- subagents ----

type Status = 'running' | 'error' | 'completed';

export function statusClass(text: unknown): Status | null {
  if (typeof text !== 'string') return null;
  const t = text.trim().toLowerCase();
  if (!t) return null;
  if (['fail', 'error', 'denied', 'interrupt', 'cancel'].some((w) => t.includes(w))) return 'error';
  if (['complete', 'done', 'finish', 'success', 'closed'].some((w) => t.includes(w))) return 'completed';
  if (['run', 'plan', 'progress', 'pending', 'queued', 'spawn', 'wait'].some((w) => t.includes(w)))
    return 'running';
  return null;
}

function toolStatus(block: ChatMessageBlock, toolName: string): Status | null {
  const byStatus = statusClass(blockField(block, 'status'));
  if (byStatus) return byStatus;
  const name = toolName.toLowerCase();
  if (name.includes('wait') || name.includes('close')) return 'completed';
  if (
    ['spawn', 'resume', 'send_input', 'send-input', 'agent'].some((w) => name.includes(w)) ||
    name === 'task'
  )
    return 'running';
  return null;
}

export function titleForm(name: string): string {
  const t = name.trim();
  if (!t) return 'Subagent';
  return t
    .replace(/[_-]+/g, ' ')
    .replace(/\s+/g, ' ')
    .replace(/(^|\s)(\S)/g, (_all, space: string, first: string) => space + first.toUpperCase());
}

function shortText(text: unknown, fallback: string): string {
  const flat = typeof text === 'string' ? text.replace(/\s+/g, ' ').trim() : '';
  if (!flat) return fallback;
  return flat.length > 160 ? `${flat.slice(0, 157)}...` : flat;
}

function firstString(value: Record<string, unknown>, keys: string[]): string {
  for (const key of keys) {
    const v = value[key];
    if (typeof v === 'string' && v.trim()) return v.trim();
  }
  return '';
}

interface JsonItem {
  id: string;
  label: string;
  description: string;
  status: Status | null;
}

function itemOf(value: unknown, fallbackId: string | null): JsonItem | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const id = firstString(v, ['id', 'agentId', 'threadId']) || fallbackId || '';
  const label = firstString(v, ['label', 'name', 'agent', 'subagent_type']) || id;
  const description = firstString(v, ['description', 'prompt', 'summary']) || label;
  const status = statusClass(v.status) ?? statusClass(v.state);
  if (!id && !label && !description) return null;
  return {
    id: id || label || description,
    label: label || id || 'Subagent',
    description: description || label || id || 'Subagent',
    status,
  };
}

function jsonItems(summary: string): JsonItem[] {
  const t = summary.trim();
  if (!t.startsWith('{') && !t.startsWith('[')) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(t);
  } catch {
    return [];
  }
  if (Array.isArray(parsed)) {
    return parsed.map((el, i) => itemOf(el, `subagent-${i + 1}`)).filter((x): x is JsonItem => x !== null);
  }
  if (parsed && typeof parsed === 'object') {
    const members = Object.entries(parsed as Record<string, unknown>)
      .map(([name, el]) => itemOf(el, name))
      .filter((x): x is JsonItem => x !== null);
    if (members.length > 0) return members;
    const self = itemOf(parsed, null);
    return self ? [self] : [];
  }
  return [];
}

// How each CLI that runs subagents names their tool calls (the name in lower case); the others
// list none.
const SUBAGENT_TOOLS: Partial<Record<CliId, (block: ChatMessageBlock, name: string) => boolean>> = {
  codex: (block, name) =>
    blockField(block, 'source') === 'agent-collab' ||
    ['agent', 'spawn', 'wait', 'resume', 'close'].some((w) => name.includes(w)),
  claude: (_block, name) => name === 'task' || name === 'agent',
};

// Messages are immutable records, so their items are worked out once per message object.
const itemsCache = new WeakMap<ChatMessage, SubagentItem[]>();

function itemsOfMessage(m: ChatMessage): SubagentItem[] {
  let items = itemsCache.get(m);
  if (!items) {
    items = itemsOfMessageUncached(m);
    itemsCache.set(m, items);
  }
  return items;
}

function itemsOfMessageUncached(m: ChatMessage): SubagentItem[] {
  const cli = m.cliId;
  const isSubagentTool = isCliId(cli) ? SUBAGENT_TOOLS[cli] : undefined;
  if (!isCliId(cli) || !isSubagentTool) return [];
  const blocks = blocksOf(m);
  const hasSubagentBlock = blocks.some((b) => b.kind === 'subagent');
  const items: SubagentItem[] = [];
  const make = (item: Omit<SubagentItem, 'cliId' | 'updatedAt'>): SubagentItem => ({
    ...item,
    cliId: cli,
    updatedAt: m.timestamp,
  });
  blocks.forEach((b, index) => {
    if (b.kind === 'subagent') {
      const label = stringField(b, 'label')?.trim() || 'Subagent';
      items.push(
        make({
          id: `${cli}:block:${stringField(b, 'id') ?? ''}`,
          label,
          description: shortText(b.description, label),
          status: typeof b.status === 'string' ? b.status : null,
          source: 'block',
          sourceTool: stringField(b, 'sourceTool'),
        }),
      );
      return;
    }
    if (b.kind !== 'tool' || hasSubagentBlock) return;
    const toolName = stringField(b, 'tool') ?? '';
    if (!isSubagentTool(b, toolName.toLowerCase())) return;
    const title = titleForm(toolName);
    const sourceTool = toolName.trim();
    const tStatus = toolStatus(b, toolName);
    const summary = stringField(b, 'summary');
    const fromJson = summary ? jsonItems(summary) : [];
    if (fromJson.length > 0) {
      for (const item of fromJson) {
        items.push(
          make({
            id: `${cli}:tool:${item.id}`,
            label: item.label || title,
            description: shortText(item.description, item.label || toolName),
            status: item.status ?? tStatus ?? 'running',
            source: 'tool',
            sourceTool,
          }),
        );
      }
      return;
    }
    if (!tStatus) return;
    const description = shortText(summary ?? stringField(b, 'source') ?? title, title);
    const key = description.trim().toLowerCase();
    const id = key
      ? `${cli}:${sourceTool.toLowerCase()}:${key}`
      : `${cli}:${m.id}:${index}:${toolName.toLowerCase()}`;
    items.push(make({ id, label: title, description, status: tStatus, source: 'tool', sourceTool }));
  });
  return items;
}

const STATUS_ORDER: Record<string, number> = { running: 0, error: 1, completed: 2 };
const labelCollator = new Intl.Collator(undefined, { sensitivity: 'base' });

export function subagentsOf(messages: ChatMessage[]): SubagentItem[] {
  const byId = new Map<string, SubagentItem>();
  for (const m of messages) {
    for (const item of itemsOfMessage(m)) {
      const known = byId.get(item.id);
      if (!known) {
        byId.set(item.id, item);
        continue;
      }
      const label = item.label.trim() ? item.label : known.label;
      const keepsDescription =
        !item.description.trim() ||
        (item.sourceTool !== null && item.description === titleForm(item.sourceTool));
      byId.set(item.id, {
        ...item,
        label,
        description: keepsDescription ? known.description : item.description,
      });
    }
  }
  // Statuses outside the three classes go last.
  const rank = (s: string | null) => STATUS_ORDER[s ?? ''] ?? 3;
  return [...byId.values()].sort(
    (a, b) => rank(a.status) - rank(b.status) || labelCollator.compare(a.label, b.label),
  );
}

export function computeSubagents(
  sessions: Record<string, ChatSessionRecord>,
): Record<string, SubagentItem[]> {
  const out: Record<string, SubagentItem[]> = {};
  for (const [tabId, session] of Object.entries(sessions)) {
    const items = subagentsOf(session.messages);
    if (items.length > 0) out[tabId] = items;
  }
  return out;
}

/** The subagents of every tab with one tab's entry worked out again. */
export function withTabSubagents(
  byTab: Record<string, SubagentItem[]>,
  tabId: string,
  messages: ChatMessage[],
): Record<string, SubagentItem[]> {
  const items = subagentsOf(messages);
  if (items.length > 0) return { ...byTab, [tabId]: items };
  if (!(tabId in byTab)) return byTab;
  const rest = { ...byTab };
  delete rest[tabId];
  return rest;
}
