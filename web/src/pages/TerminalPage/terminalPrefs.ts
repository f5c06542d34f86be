// The terminal page's preferences in local storage, each read with its default.

import { OPEN_APP_KEY } from '../../components/OpenInButton';
import { read } from '../../lib/localPrefs';
import { DOCK_TERMINAL_PREFIX } from '../../lib/services/ptySessions';

export const KEYS = {
  rightPanelCollapsed: 'quarrow::terminal-right-panel-collapsed',
  statusPanelCollapsed: 'quarrow::terminal-status-panel-collapsed',
  panelMode: 'quarrow::workspace-right-panel-mode',
  launchScripts: 'quarrow::workspace-launch-scripts',
  dockOpen: 'quarrow::terminal-dock-open',
  dockHeight: 'quarrow::terminal-dock-height',
  dockTabs: 'quarrow::terminal-dock-tabs',
  dockActiveTab: 'quarrow::terminal-dock-active-tab',
  consoleHeight: 'quarrow::runtime-console-height',
  consoleTheme: 'quarrow::runtime-console-theme',
  openApp: OPEN_APP_KEY,
} as const;

export const PANEL_MODES = [
  ['activity', 'Activity'],
  ['radar', 'Radar'],
  ['git', 'Git'],
  ['files', 'Files'],
  ['search', 'Search'],
] as const;
export type PanelMode = (typeof PANEL_MODES)[number][0];

export function readBool(key: string, fallback: boolean): boolean {
  const value = read(key);
  return value === 'true' ? true : value === 'false' ? false : fallback;
}

export function readPanelMode(): PanelMode {
  const value = read(KEYS.panelMode);
  return PANEL_MODES.some(([id]) => id === value) ? (value as PanelMode) : 'git';
}

/** A stored number clamped to its range; a missing or non-number text gives the default. */
export function readClamped(key: string, fallback: number, min: number, max: number): number {
  const value = read(key);
  const n = value === null || value.trim() === '' ? Number.NaN : Number(value);
  if (!Number.isFinite(n)) return fallback;
  return Math.round(Math.min(max, Math.max(min, n)));
}

export function readLaunchScripts(): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(read(KEYS.launchScripts) ?? '{}');
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter(([, v]) => typeof v === 'string')) as Record<
      string,
      string
    >;
  } catch {
    return {};
  }
}

/** Stores the script of one root (a blank one removes it) over what is stored now. */
export function saveLaunchScript(root: string, draft: string): Record<string, string> {
  const scripts = readLaunchScripts();
  if (draft.trim() === '') delete scripts[root];
  else scripts[root] = draft;
  localStorage.setItem(KEYS.launchScripts, JSON.stringify(scripts));
  return scripts;
}

export interface DockTerminalTab {
  id: string;
  title: string;
  workspaceId: string | null;
  cwd: string | null;
}

export function readDockTabs(): DockTerminalTab[] {
  try {
    const parsed: unknown = JSON.parse(read(KEYS.dockTabs) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((t): t is Record<string, unknown> => Boolean(t) && typeof t === 'object')
      .filter((t) => typeof t.id === 'string' && typeof t.title === 'string')
      .map((t) => ({
        id: t.id as string,
        title: t.title as string,
        workspaceId: typeof t.workspaceId === 'string' ? t.workspaceId : null,
        cwd: typeof t.cwd === 'string' ? t.cwd : null,
      }));
  } catch {
    return [];
  }
}

export function nextDockTitle(tabs: DockTerminalTab[]): string {
  const numbers = tabs
    .map((t) => /^终端\s*(\d+)$/.exec(t.title))
    .filter(Boolean)
    .map((m) => Number((m as RegExpExecArray)[1]));
  return `终端 ${numbers.length > 0 ? Math.max(...numbers) + 1 : 1}`;
}

export function newDockTabId(now = Date.now()): string {
  return `${DOCK_TERMINAL_PREFIX}${now}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
}

/** The tab shown after closing `closedId`: the one moving into its place, else the one before. */
export function shownAfterClose(
  tabs: DockTerminalTab[],
  closedId: string,
  shownId: string | null,
): string | null {
  const rest = tabs.filter((t) => t.id !== closedId);
  if (shownId !== closedId) return rest.some((t) => t.id === shownId) ? shownId : (rest[0]?.id ?? null);
  const index = tabs.findIndex((t) => t.id === closedId);
  return (rest[index] ?? rest[index - 1] ?? rest[0])?.id ?? null;
}
