// The settings shell's section table, which section is active for an address, where choosing one
// goes, and the project entries the project list shows.

import type { TerminalTabRecord, WorkspaceRecord } from '../../lib/store/records';
import type { GitPanelData } from '../../lib/bridge/contract.gen';

/** What the project list reads of a workspace's git panel. */
type PanelSeen = Pick<GitPanelData, 'isGitRepo'>;

export const SECTIONS = [
  { id: 'settings', label: '通用设置' },
  { id: 'models', label: '对话模型' },
  { id: 'agents', label: '智能体' },
  { id: 'prompts', label: '提示词' },
  { id: 'vendors', label: '供应商' },
  { id: 'projects', label: '项目' },
  { id: 'session-management', label: '会话' },
  { id: 'connections', label: '连接' },
  { id: 'mcp', label: 'MCP' },
  { id: 'hooks', label: 'Hooks' },
  { id: 'skills', label: 'Skill' },
  { id: 'usage', label: '使用统计' },
  { id: 'about', label: '关于' },
] as const;

export type SectionId = (typeof SECTIONS)[number]['id'];

export const SIDEBAR_COLLAPSED_KEY = 'desktop_settings_sidebar_collapsed';

function isSection(id: string | null): id is SectionId {
  return SECTIONS.some((s) => s.id === id);
}

export function activeSection(pathname: string, section: string | null): SectionId {
  if (pathname.startsWith('/settings/model-providers')) return 'models';
  if (pathname.startsWith('/settings/session-management')) return 'session-management';
  if (pathname.startsWith('/settings/general')) return 'settings';
  return isSection(section) ? section : 'settings';
}

/** Where choosing a section goes, and whether it replaces the current history entry. */
export function sectionTarget(id: SectionId, pathname: string): { to: string; replace: boolean } {
  if (id === 'settings') return { to: '/settings/general', replace: false };
  if (id === 'models') return { to: '/settings/model-providers', replace: false };
  if (id === 'session-management') return { to: '/settings/session-management', replace: false };
  return { to: `/settings?section=${id}`, replace: pathname === '/settings' };
}

export type ProjectTone = 'neutral' | 'attention' | 'modified' | 'clean';

export interface ProjectEntry {
  workspace: WorkspaceRecord;
  tabs: TerminalTabRecord[];
  primaryTab: TerminalTabRecord | null;
  sessionCount: number;
  hasPlanMode: boolean;
  statusLabel: string;
  statusText: string;
  tone: ProjectTone;
  /** No finished `git status` says how many files changed (or the last read failed). */
  changesUnknown: boolean;
}

function timeOf(text: string | null | undefined): number {
  const t = text ? Date.parse(text) : NaN;
  return Number.isFinite(t) ? t : 0;
}

export function primaryTab(tabs: TerminalTabRecord[], activeTabId: string | null): TerminalTabRecord | null {
  if (tabs.length === 0) return null;
  const active = tabs.find((t) => t.id === activeTabId);
  if (active) return active;
  return tabs.reduce((best, t) => (timeOf(t.lastActiveAt) > timeOf(best.lastActiveAt) ? t : best));
}

function projectStatus(
  ws: WorkspaceRecord,
  panel: PanelSeen | undefined,
  failure: string | undefined,
): Pick<ProjectEntry, 'statusLabel' | 'statusText' | 'tone'> {
  if (panel && panel.isGitRepo === false && !failure)
    return { statusLabel: '非 Git 项目', statusText: '普通目录入口', tone: 'neutral' };
  if (ws.failingChecks > 0)
    return { statusLabel: '需要关注', statusText: `${ws.failingChecks} 项检查失败`, tone: 'attention' };
  // The last read did not answer: what it would have said is not known, so nothing reads as clean.
  if (failure) return { statusLabel: '状态未知', statusText: failure, tone: 'neutral' };
  if (ws.dirtyFiles !== null && ws.dirtyFiles > 0)
    return { statusLabel: '有代码变更', statusText: `${ws.dirtyFiles} 个文件待整理`, tone: 'modified' };
  if (panel && ws.dirtyFiles === 0)
    return { statusLabel: '状态稳定', statusText: '可直接进入工作', tone: 'clean' };
  return { statusLabel: '同步中', statusText: '准备项目状态', tone: 'neutral' };
}

/** One entry per workspace, in the project list's order. */
export function projectEntries(
  workspaces: WorkspaceRecord[],
  tabs: TerminalTabRecord[],
  activeTabId: string | null,
  panels: Record<string, PanelSeen>,
  activeWorkspaceId: string | null,
  failures: Record<string, string> = {},
): ProjectEntry[] {
  const entries = workspaces.map((workspace) => {
    const own = tabs.filter((t) => t.workspaceId === workspace.id);
    return {
      workspace,
      tabs: own,
      primaryTab: primaryTab(own, activeTabId),
      sessionCount: own.length,
      hasPlanMode: own.some((t) => t.planMode),
      ...projectStatus(workspace, panels[workspace.id], failures[workspace.id]),
      changesUnknown: workspace.dirtyFiles === null || Boolean(failures[workspace.id]),
    };
  });
  const latest = (e: ProjectEntry) => Math.max(0, ...e.tabs.map((t) => timeOf(t.lastActiveAt)));
  const flag = (b: boolean) => (b ? 0 : 1);
  return entries.sort(
    (a, b) =>
      flag(a.workspace.id === activeWorkspaceId) - flag(b.workspace.id === activeWorkspaceId) ||
      flag(a.workspace.failingChecks > 0) - flag(b.workspace.failingChecks > 0) ||
      flag((a.workspace.dirtyFiles ?? 0) > 0) - flag((b.workspace.dirtyFiles ?? 0) > 0) ||
      latest(b) - latest(a) ||
      a.workspace.name.localeCompare(b.workspace.name),
  );
}

/** The workspace of the active tab, else the first workspace. */
export function activeWorkspaceOf(
  workspaces: WorkspaceRecord[],
  tabs: TerminalTabRecord[],
  activeTabId: string | null,
): WorkspaceRecord | null {
  const tab = tabs.find((t) => t.id === activeTabId);
  return workspaces.find((w) => w.id === tab?.workspaceId) ?? workspaces[0] ?? null;
}

export const PROJECTS_PER_PAGE = 8;

export function pageCount(total: number, perPage: number): number {
  return Math.max(1, Math.ceil(total / perPage));
}

/** The rows of a page, the page bounded to the page count, and the 1-based range shown. */
export function pageSlice<T>(items: T[], page: number, perPage: number) {
  const pages = pageCount(items.length, perPage);
  const shown = Math.min(Math.max(1, page), pages);
  const from = (shown - 1) * perPage;
  const to = Math.min(shown * perPage, items.length);
  return { pages, page: shown, rows: items.slice(from, to), first: from + 1, last: to };
}
