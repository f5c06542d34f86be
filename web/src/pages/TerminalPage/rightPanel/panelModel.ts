// What the workspace right panel derives from the store: the activity timeline, the session
// radar and the status panel's lists, all recomputed from the tabs and their chat sessions.

import type { ChatMessageBlock } from '../../../lib/bridge/types';
import { blockText, type BlockOf } from '../../../lib/chat/blocks';
import type {
  ChatMessage,
  ChatSessionRecord,
  TerminalTabRecord,
  WorkspaceRecord,
} from '../../../lib/store/records';

export { toggled } from '../../../lib/toggled';

const str = blockText;
const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

export function cutDetail(text: string): string {
  const t = collapse(text);
  return t.length > 160 ? `${t.slice(0, 157)}...` : t;
}

export function parseTime(value: string | null | undefined): number {
  const ms = value ? Date.parse(value) : NaN;
  return Number.isFinite(ms) ? ms : 0;
}

export function relativeTime(value: string | number | null | undefined, now = Date.now()): string {
  const ms = typeof value === 'number' ? value : parseTime(value);
  if (!ms) return '';
  const seconds = Math.max(0, Math.floor((now - ms) / 1000));
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86400)}d ago`;
}

export const tabTitle = (tab: TerminalTabRecord, workspace: WorkspaceRecord | undefined) =>
  tab.title || workspace?.name || 'Untitled session';

export function tabCli(
  tab: TerminalTabRecord,
  session: ChatSessionRecord | undefined,
  workspace: WorkspaceRecord | undefined,
): string {
  const messages = session?.messages ?? [];
  for (let i = messages.length - 1; i >= 0; i--)
    if (messages[i].role !== 'system' && messages[i].cliId) return messages[i].cliId as string;
  if (tab.selectedCli && tab.selectedCli !== 'auto') return tab.selectedCli;
  return workspace?.activeAgent ?? '';
}

const messageText = (m: ChatMessage) => (m.rawContent ?? '') || m.content;

export interface ActivityItem {
  id: string;
  messageId: string;
  messageRole: string;
  timestamp: number;
  tabId: string;
  cliId: string;
  kind: string;
  label: string;
  detail: string;
  filePath: string | null;
}

function blockItem(
  block: ChatMessageBlock,
  message: ChatMessage,
): Pick<ActivityItem, 'kind' | 'label' | 'detail'> {
  switch (block.kind) {
    case 'command':
      return { kind: 'command', label: 'Command', detail: str(block, 'command') };
    case 'fileChange':
      return { kind: 'fileChange', label: 'File change', detail: str(block, 'path') };
    case 'tool':
      return { kind: 'tool', label: 'Tool', detail: str(block, 'summary').trim() || str(block, 'tool') };
    case 'subagent':
      return { kind: 'subagent', label: 'Subagent', detail: str(block, 'description') };
    case 'status': {
      const level = str(block, 'level');
      const label = level === 'error' ? 'Error' : level === 'warning' ? 'Warning' : 'Status';
      return { kind: 'status', label, detail: str(block, 'text') };
    }
    case 'approvalRequest':
      return {
        kind: 'approval',
        label: 'Approval',
        detail: str(block, 'summary').trim() || str(block, 'description').trim() || str(block, 'toolName'),
      };
    case 'orchestrationPlan':
      return { kind: 'task', label: 'Plan', detail: str(block, 'goal') };
    case 'orchestrationStep':
      return {
        kind: 'task',
        label: 'Execution',
        detail: str(block, 'result').trim() || str(block, 'summary').trim() || str(block, 'title'),
      };
    case 'reasoning':
      return { kind: 'reasoning', label: 'Reasoning', detail: str(block, 'text') };
    case 'autoRoute':
      return {
        kind: 'routing',
        label: 'Routing',
        detail: `${str(block, 'targetCli')} · ${str(block, 'reason')}`,
      };
    case 'text':
      return { kind: 'message', label: 'Output', detail: str(block, 'text') };
    case 'plan':
      return { kind: 'task', label: 'Plan', detail: str(block, 'text') };
    case 'codexGoal':
      return {
        kind: 'task',
        label: 'Goal',
        detail: str(block, 'objective').trim() || str(block, 'message').trim() || str(block, 'status'),
      };
    default:
      return { kind: 'message', label: 'Activity', detail: messageText(message).trim() };
  }
}

const ROLE_LABELS: Record<string, string> = { user: 'Prompt', assistant: 'Response', system: 'System' };

/** The newest 40 items of the workspace's tabs, newest first. */
export function activityItems(
  tabs: TerminalTabRecord[],
  sessions: Record<string, ChatSessionRecord>,
  workspace: WorkspaceRecord | undefined,
): ActivityItem[] {
  const items: ActivityItem[] = [];
  for (const tab of tabs) {
    const session = sessions[tab.id];
    if (!session) continue;
    const cli = tabCli(tab, session, workspace);
    for (const message of session.messages) {
      if (message.role === 'system' && !message.content.trim()) continue;
      const timestamp = parseTime(message.timestamp) || parseTime(session.updatedAt);
      const base = {
        messageId: message.id,
        messageRole: message.role,
        timestamp,
        tabId: tab.id,
        cliId: message.cliId || cli,
      };
      const blocks = message.blocks ?? [];
      if (blocks.length === 0) {
        const detail = cutDetail(messageText(message)) || 'No details';
        items.push({
          ...base,
          id: `${message.id}:message`,
          kind: 'message',
          label: ROLE_LABELS[message.role] ?? 'System',
          detail,
          filePath: null,
        });
        continue;
      }
      blocks.forEach((block, index) => {
        const item = blockItem(block, message);
        if (!item.detail.trim()) return;
        items.push({
          ...base,
          ...item,
          id: `${message.id}:${index}`,
          filePath: block.kind === 'fileChange' ? str(block, 'path') || null : null,
        });
      });
    }
  }
  return items.sort((a, b) => b.timestamp - a.timestamp).slice(0, 40);
}

export interface RadarSession {
  tabId: string;
  title: string;
  cliId: string;
  updatedAt: number;
  preview: string;
  isRunning: boolean;
  changedFiles: string[];
  messageCount: number;
}

export function radarSessions(
  tabs: TerminalTabRecord[],
  sessions: Record<string, ChatSessionRecord>,
  workspace: WorkspaceRecord | undefined,
): RadarSession[] {
  const out: RadarSession[] = [];
  for (const tab of tabs) {
    const session = sessions[tab.id];
    if (!session) continue;
    const visible = session.messages.filter((m) => m.role !== 'system');
    const newest = [...visible].reverse().find((m) => messageText(m).trim());
    let preview = newest ? collapse(messageText(newest)) : 'No activity yet';
    if (preview.length > 120) preview = `${preview.slice(0, 117)}...`;
    const files: string[] = [];
    for (const m of session.messages)
      for (const b of m.blocks ?? [])
        if (b.kind === 'fileChange' && str(b, 'path') && !files.includes(str(b, 'path')))
          files.push(str(b, 'path'));
    out.push({
      tabId: tab.id,
      title: tab.title || workspace?.name || '',
      cliId: tabCli(tab, session, workspace),
      updatedAt: parseTime(session.updatedAt),
      preview,
      isRunning: tab.status === 'streaming' || session.messages.some((m) => m.isStreaming),
      changedFiles: files.slice(-6),
      messageCount: visible.length,
    });
  }
  return out.sort((a, b) => b.updatedAt - a.updatedAt);
}

export function splitRadar(sessions: RadarSession[]) {
  return {
    running: sessions.filter((s) => s.isRunning),
    recent: sessions.filter((s) => !s.isRunning).slice(0, 8),
  };
}

export interface TaskNode {
  messageId: string;
  text: string;
  time: string;
  latest: boolean;
}

export function statusTasks(session: ChatSessionRecord | undefined): TaskNode[] {
  const users = (session?.messages ?? []).filter((m) => m.role === 'user' && collapse(messageText(m)));
  return users
    .slice(-40)
    .reverse()
    .map((m, i) => ({
      messageId: m.id,
      text: cutDetail(messageText(m)),
      time: m.timestamp,
      latest: i === 0,
    }));
}

export function countDiff(diff: string): { additions: number; deletions: number } {
  let additions = 0;
  let deletions = 0;
  for (const line of diff.split('\n')) {
    if (!line || /^(diff --git|index |--- |\+\+\+ )/.test(line)) continue;
    if (line.startsWith('+')) additions++;
    else if (line.startsWith('-')) deletions++;
  }
  return { additions, deletions };
}

export interface TurnFileChange {
  key: string;
  path: string;
  previousPath: string | null;
  status: 'added' | 'deleted' | 'renamed' | 'modified';
  additions: number;
  deletions: number;
  diff: string;
  time: number;
}

function blockStatus(block: BlockOf<'fileChange'>): TurnFileChange['status'] {
  if (str(block, 'movePath')) return 'renamed';
  if (block.changeType === 'add') return 'added';
  if (block.changeType === 'delete') return 'deleted';
  return 'modified';
}

/** The file changes after the last user message, merged per file, newest first. */
export function turnFileChanges(session: ChatSessionRecord | undefined): TurnFileChange[] {
  const messages = session?.messages ?? [];
  let start = 0;
  for (let i = messages.length - 1; i >= 0; i--)
    if (messages[i].role === 'user') {
      start = i + 1;
      break;
    }
  const byKey = new Map<string, TurnFileChange>();
  for (const m of messages.slice(start)) {
    const time = parseTime(m.timestamp);
    for (const block of m.blocks ?? []) {
      if (block.kind !== 'fileChange') continue;
      const moved = str(block, 'movePath');
      const path = moved || str(block, 'path');
      const previousPath = moved ? str(block, 'path') : null;
      const key = `${previousPath ?? ''}::${path}`;
      const diff = str(block, 'diff');
      const counts = countDiff(diff);
      const held = byKey.get(key);
      if (!held) {
        byKey.set(key, { key, path, previousPath, status: blockStatus(block), ...counts, diff, time });
        continue;
      }
      held.additions += counts.additions;
      held.deletions += counts.deletions;
      if (diff && diff !== held.diff) held.diff = held.diff ? `${held.diff}\n\n${diff}` : diff;
      held.status = blockStatus(block);
      held.previousPath = previousPath;
      held.time = time;
    }
  }
  return [...byKey.values()].sort((a, b) => b.time - a.time);
}

export type StatusPill = 'tasks' | 'files' | 'subagents';

/** The pill to show: the current one while it has entries, else the next with entries. */
export function nextStatusPill(current: StatusPill | null, counts: Record<StatusPill, number>): StatusPill {
  const order: Record<StatusPill, StatusPill[]> = {
    tasks: ['files', 'subagents'],
    files: ['tasks', 'subagents'],
    subagents: ['tasks', 'files'],
  };
  if (current === null) return counts.tasks ? 'tasks' : counts.files ? 'files' : 'subagents';
  if (counts[current] > 0) return current;
  return order[current].find((p) => counts[p] > 0) ?? current;
}
