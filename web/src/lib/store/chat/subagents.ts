// The subagents a conversation started, from the tool calls of the CLIs that run them.

import type { ChatMessageBlock } from '../../bridge/types';
import { blockField } from '../../chat/blocks';
import type { ChatMessage, ChatSessionRecord } from '../records';
import { isCliId, type CliId } from '../../clis';
import { blocksOf, stringField } from './compaction';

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
