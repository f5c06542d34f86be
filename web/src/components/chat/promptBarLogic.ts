// The prompt bar's decisions as pure functions of its state, so the view only wires them.
import type { ChatMessage } from '../../lib/store/records';
import { cliRow } from '../../lib/clis';

export type PromptKeyAction =
  | 'togglePlan'
  | 'editQueue'
  | 'menuUp'
  | 'menuDown'
  | 'menuApply'
  | 'historyBack'
  | 'historyForward'
  | 'backOut'
  | 'interrupt'
  | 'submit'
  | null;

export interface PromptKey {
  key: string;
  shift: boolean;
  ctrl: boolean;
  meta: boolean;
  alt: boolean;
}

export interface PromptKeyState {
  menuOpen: boolean;
  menuHasRows: boolean;
  dropdownOpen: boolean;
  queued: boolean;
  streaming: boolean;
  caretAtStart: boolean;
  caretAtEnd: boolean;
  hasSelection: boolean;
  browsing: boolean;
}

/** What a key in the text box does; null leaves the key to the text box. */
export function promptKeyAction(k: PromptKey, s: PromptKeyState): PromptKeyAction {
  if (k.key === 'Tab' && k.shift && !s.menuOpen) return 'togglePlan';
  if ((k.key === 'b' || k.key === 'B') && (k.ctrl || k.meta) && !k.alt && !k.shift && s.queued)
    return 'editQueue';
  if (s.menuOpen && s.menuHasRows) {
    if (k.key === 'ArrowUp') return 'menuUp';
    if (k.key === 'ArrowDown') return 'menuDown';
    if ((k.key === 'Enter' || k.key === 'Tab') && !k.shift) return 'menuApply';
  }
  const quiet = !s.menuOpen && !s.dropdownOpen && !s.hasSelection;
  if (k.key === 'ArrowUp' && quiet && s.caretAtStart) return 'historyBack';
  if (k.key === 'ArrowDown' && quiet && s.caretAtEnd && s.browsing) return 'historyForward';
  if (k.key === 'Escape' && (s.menuOpen || s.dropdownOpen)) return 'backOut';
  if (k.key === 'Escape' && s.streaming) return 'interrupt';
  if (k.key === 'Enter' && !k.shift) return 'submit';
  return null;
}

/** The session's user prompts, oldest first, blank ones left out. */
export function promptHistory(messages: readonly ChatMessage[]): string[] {
  return messages.filter((m) => m.role === 'user' && m.content.trim() !== '').map((m) => m.content);
}

export interface HistoryCursor {
  index: number;
  savedDraft: string;
}

export interface HistoryStep {
  cursor: HistoryCursor | null;
  draft: string;
}

export function historyBack(
  history: readonly string[],
  cursor: HistoryCursor | null,
  draft: string,
): HistoryStep | null {
  if (history.length === 0) return null;
  if (!cursor) {
    const index = history.length - 1;
    return { cursor: { index, savedDraft: draft }, draft: history[index] };
  }
  const index = Math.max(0, cursor.index - 1);
  return { cursor: { ...cursor, index }, draft: history[index] };
}

export function historyForward(history: readonly string[], cursor: HistoryCursor | null): HistoryStep | null {
  if (!cursor) return null;
  if (cursor.index >= history.length - 1) return { cursor: null, draft: cursor.savedDraft };
  const index = cursor.index + 1;
  return { cursor: { ...cursor, index }, draft: history[index] };
}

/** The CLI's name from its row; an id no row has ("auto"), capitalised. */
export function cliLabel(cli: string): string {
  return cliRow(cli)?.name ?? (cli ? cli[0].toUpperCase() + cli.slice(1) : cli);
}

export interface PlaceholderState {
  handoffPreparing: boolean;
  handoffFailed: boolean;
  streaming: boolean;
  queued: boolean;
  routeAuto: boolean;
}

export function promptPlaceholder(s: PlaceholderState): string {
  if (s.handoffPreparing) return '正在准备交接上下文...';
  if (s.handoffFailed) return '交接准备失败，请跳过或重新切换 CLI';
  if (s.streaming && s.queued) return '响应中，队列已满 · Ctrl+B 编辑队列 · Shift+Enter 换行 · ↑↓ 历史';
  if (s.streaming) return '响应中，可继续输入 · Enter 加入队列 · Shift+Enter 换行 · ↑↓ 历史';
  const tail = 'Enter 发送 · Shift+Enter 换行 · ↑↓ 历史';
  if (s.routeAuto) return `/指令中心 · @引用文件或文件夹 · #智能体 · !提示词 · ${tail}`;
  return `/指令中心 · @引用文件或文件夹 · #智能体 · !提示词 · $调用技能 · ${tail}`;
}

export const GOAL_REFUSAL = '/goal 仅在选择 Codex 时可用。';
export const QUEUE_FULL = 'Only one queued message is allowed. Press Ctrl+B to edit it.';
export const SEND_FAILED = '发送失败';

/** A failure's own text: an error's message or a rejection's string, else nothing. */
export function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : '';
}

export function errorText(e: unknown): string {
  return messageOf(e) || SEND_FAILED;
}

/** "/goal" alone or followed by a blank. */
export function isGoalCommand(draft: string): boolean {
  return draft === '/goal' || /^\/goal\s/.test(draft);
}

/** The draft names the review flow: "/review" as its first word. */
export function startsWithReview(trimmed: string): boolean {
  return /^\/review(\s|$)/.test(trimmed);
}

export function isBareReview(draft: string): boolean {
  return /^\/review\s*$/i.test(draft);
}

export interface UsageSummary {
  tabUsage: number;
  sessionUsage: number;
  contextWindow: number | null;
  percent: number | null;
  messageCount: number;
}

const tokens = (m: ChatMessage) =>
  typeof m.totalTokens === 'number' && Number.isFinite(m.totalTokens) ? m.totalTokens : 0;

function isResetMarker(m: ChatMessage, cli: string): boolean {
  if (m.cliId !== cli) return false;
  if (m.role === 'system') return m.content === `${cliLabel(cli)} session restarted for this tab.`;
  if (m.role !== 'assistant') return false;
  return (m.blocks ?? []).some(
    (b) =>
      b.kind === 'status' &&
      b.level === 'info' &&
      b.text === `${cliLabel(cli)} compacted the thread context.`,
  );
}

/** Token usage of the tab and of the CLI's session since its last restart or compaction. */
export function usageSummary(
  messages: readonly ChatMessage[],
  cli: string,
  contextWindowTokens: number | null | undefined,
): UsageSummary {
  const tabUsage = messages.reduce((n, m) => n + tokens(m), 0);
  let start = 0;
  for (let i = messages.length - 1; i >= 0; i--) {
    if (isResetMarker(messages[i], cli)) {
      start = i;
      break;
    }
  }
  const sessionUsage = messages
    .slice(start)
    .filter((m) => m.cliId === cli)
    .reduce((n, m) => n + tokens(m), 0);
  const contextWindow = contextWindowTokens && contextWindowTokens > 0 ? contextWindowTokens : null;
  const percent =
    sessionUsage > 0 && contextWindow ? Math.min(100, (sessionUsage / contextWindow) * 100) : null;
  const messageCount = messages.filter((m) => m.role === 'user' || m.role === 'assistant').length;
  return { tabUsage, sessionUsage, contextWindow, percent, messageCount };
}

export function ringText(u: UsageSummary): string {
  return u.percent === null ? '--' : `${Math.round(u.percent)}%`;
}

const grouped = (n: number) => n.toLocaleString();

export function usageLabel(u: UsageSummary, cli: string): string {
  const label = cliLabel(cli);
  if (u.contextWindow !== null) {
    return `当前 session usage ${grouped(u.sessionUsage)} tokens，占 ${label} 当前上报的 context window ${grouped(u.contextWindow)} tokens 的 ${ringText(u)}。当前 tab 累计 usage 为 ${grouped(u.tabUsage)} tokens。`;
  }
  return `当前 session usage ${grouped(u.sessionUsage)} tokens。${label} 当前没有返回可用的 context window，因此不显示百分比。当前 tab 累计 usage 为 ${grouped(u.tabUsage)} tokens。`;
}

export function usageNote(u: UsageSummary, cli: string): string {
  const label = cliLabel(cli);
  return u.contextWindow !== null
    ? `百分比按当前 ${label} session usage 计算；发生 context compaction 或手动 reset 后会重新累计。`
    : `${label} 当前未上报 context window，百分比已隐藏；session usage 仍会在 context compaction 或手动 reset 后重新累计。`;
}

const compact = [
  new Intl.NumberFormat('en', { notation: 'compact', maximumFractionDigits: 1 }),
  new Intl.NumberFormat('en', { notation: 'compact', maximumFractionDigits: 0 }),
];

export function tokenCount(n: number): string {
  if (!Number.isFinite(n)) return '0';
  if (Math.abs(n) < 1000) return String(Math.round(n));
  return compact[Math.abs(n) < 100000 ? 0 : 1].format(n);
}
