// Every page shows the same workspaces and tabs: the native side tells each page every change of
// the stored page state ("terminal-state-changed"), and the page merges it into its own state per
// field against the stored state it last knew. What the page changed since keeps the page's value
// (its next save brings it, and the store merges that save on the revision it was made on); the
// rest, and every tab another page added or closed, follows the store.

import type { PageStateChange, PersistedTerminalTab, PersistedWorkspaceRef } from '../../bridge/contract.gen';
import type { PageState } from '../pageTypes';
import { placeTabs, type UnplacedTab } from './tabPlaces';
import {
  newSession,
  normalizeTab,
  normalizeWorkspace,
  isSelectedCli,
  type ChatSessionRecord,
  type TerminalTabRecord,
  type WorkspaceRecord,
} from '../records';

/** The stored page state the page last knew, and its revision. */
export interface KnownPageState {
  revision: number;
  workspaces: PersistedWorkspaceRef[];
  terminalTabs: PersistedTerminalTab[];
}

/** Equal as stored values: key order and absent-or-undefined keys do not count. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a) && Array.isArray(b))
    return a.length === b.length && a.every((item, i) => sameValue(item, b[i]));
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) if (!sameValue(left[key] ?? undefined, right[key] ?? undefined)) return false;
  return true;
}

/** `local` with every stored field the page has not changed since `known` taken from `stored`. */
function mergeRecord<L extends object, S extends object>(known: S | undefined, local: L, stored: S): L {
  // A record the page made itself and the store took since: the page's values are the newer.
  if (!known) return local;
  const out = { ...local } as Record<string, unknown>;
  const mine = local as Record<string, unknown>;
  const before = known as Record<string, unknown>;
  for (const [key, value] of Object.entries(stored)) {
    if (sameValue(mine[key], before[key])) out[key] = value;
  }
  return out as L;
}

/**
 * The page's records merged with the stored ones: the stored order, a record another page added
 * taken in, one it removed taken out, and the page's own new records kept after the rest.
 */
function mergeList<L extends { id: string }, S extends { id: string }>(
  known: S[],
  local: L[],
  stored: S[],
  adopt: (record: S) => L,
): { records: L[]; removed: string[] } {
  const knownById = new Map(known.map((r) => [r.id, r]));
  const localById = new Map(local.map((r) => [r.id, r]));
  const storedIds = new Set(stored.map((r) => r.id));
  const records: L[] = [];
  for (const s of stored) {
    const mine = localById.get(s.id);
    if (mine) records.push(mergeRecord(knownById.get(s.id), mine, s));
    // Known before and gone from the page: the page removed it, and its save will say so.
    else if (!knownById.has(s.id)) records.push(adopt(s));
  }
  const removed: string[] = [];
  for (const mine of local) {
    if (storedIds.has(mine.id)) continue;
    if (knownById.has(mine.id)) removed.push(mine.id);
    else records.push(mine);
  }
  return { records, removed };
}

/** A tab as the page keeps it, from the stored record another page saved: a hand-over stays live. */
function adoptTab(tab: PersistedTerminalTab, workspaces: WorkspaceRecord[]): TerminalTabRecord {
  const workspace =
    workspaces.find((w) => w.id === tab.workspaceId) ??
    normalizeWorkspace({ id: tab.workspaceId, rootPath: tab.workspaceId, name: tab.title });
  return { ...normalizeTab(tab, workspace), handoff: tab.handoff ?? null, status: tab.status };
}

/** A tab's CLI with the hand-over that goes with it: one choice, never merged field by field. */
const switchOf = (tab: { selectedCli: string; handoff?: { id: string } | null }) =>
  `${tab.selectedCli}\u0000${tab.handoff?.id ?? ''}`;

/** A switch of this page's that another page's switch overtook: the tab keeps the stored one. */
export interface OvertakenSwitch {
  tabId: string;
  title: string;
  mine: string;
  theirs: string;
}

/**
 * The tabs another page switched since `known`, with the stored switch taken whole: the store
 * refuses this page's switch of the same tab, so keeping it here would show (and later save) a
 * CLI without its hand-over.
 */
function yieldSwitches(
  known: PersistedTerminalTab[],
  tabs: TerminalTabRecord[],
  stored: PersistedTerminalTab[],
): { tabs: TerminalTabRecord[]; overtaken: OvertakenSwitch[] } {
  const knownById = new Map(known.map((t) => [t.id, t]));
  const storedById = new Map(stored.map((t) => [t.id, t]));
  const overtaken: OvertakenSwitch[] = [];
  const out = tabs.map((tab) => {
    const was = knownById.get(tab.id);
    const now = storedById.get(tab.id);
    if (!was || !now || switchOf(was) === switchOf(now) || switchOf(tab) === switchOf(now)) return tab;
    if (!isSelectedCli(now.selectedCli)) return tab;
    if (switchOf(tab) !== switchOf(was))
      overtaken.push({ tabId: tab.id, title: tab.title, mine: tab.selectedCli, theirs: now.selectedCli });
    return {
      ...tab,
      selectedCli: now.selectedCli,
      handoff: now.handoff ?? null,
      transportSessions: now.transportSessions,
    };
  });
  return { tabs: out, overtaken };
}

/**
 * The page state with the stored change merged in, or nothing when the page knows a state as new.
 * A tab another page added comes with a session whose stored messages are read when it is shown.
 */
export function mergePageStateChange(
  s: PageState,
  known: KnownPageState,
  change: PageStateChange,
): {
  patch: Partial<PageState>;
  removedTabs: string[];
  overtaken: OvertakenSwitch[];
  unplaced: UnplacedTab[];
  /** Whether this page changed something the store does not hold yet, and must save it. */
  resave: boolean;
} | null {
  if (change.revision <= known.revision) return null;
  const stored = change.state;
  const workspaces = mergeList(known.workspaces, s.workspaces, stored.workspaces, (w) =>
    normalizeWorkspace(w),
  ).records;
  const tabs = mergeList(known.terminalTabs, s.terminalTabs, stored.terminalTabs, (t) =>
    adoptTab(t, workspaces),
  );
  const switches = yieldSwitches(known.terminalTabs, tabs.records, stored.terminalTabs);
  const placed = placeTabs(known, s.workspaces, workspaces, switches.tabs);
  tabs.records = placed.tabs;
  const chatSessions: Record<string, ChatSessionRecord> = { ...s.chatSessions };
  for (const tab of tabs.records) {
    if (chatSessions[tab.id]) continue;
    const workspace = workspaces.find((w) => w.id === tab.workspaceId);
    if (workspace)
      chatSessions[tab.id] = { ...newSession(tab, workspace), messages: [], messagesPending: true };
  }
  const ids = new Set(tabs.records.map((t) => t.id));
  const activeTerminalTabId =
    s.activeTerminalTabId && ids.has(s.activeTerminalTabId)
      ? s.activeTerminalTabId
      : (tabs.records[0]?.id ?? null);
  return {
    patch: { workspaces, terminalTabs: tabs.records, chatSessions, activeTerminalTabId },
    removedTabs: [...tabs.removed, ...placed.unplaced.map((t) => t.tabId)],
    overtaken: switches.overtaken,
    unplaced: placed.unplaced,
    resave: switches.overtaken.length > 0 || placed.unplaced.length > 0 || placed.renamed,
  };
}

export function knownPageState(change: PageStateChange): KnownPageState {
  return {
    revision: change.revision,
    workspaces: change.state.workspaces,
    terminalTabs: change.state.terminalTabs,
  };
}
