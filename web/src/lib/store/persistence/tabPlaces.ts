// Where the tabs stand once another page's change is merged: a tab named after its workspace takes
// the name another page gave it (this page's own new tab too, which that page never saw), and a
// tab this page just made in a workspace another page deleted goes, said to the user, as the
// store refuses it there.

import type { PersistedWorkspaceRef } from '../../bridge/contract.gen';
import { retitled, type TerminalTabRecord, type WorkspaceRecord } from '../records';

/** A tab of this page's that the store will not take: its workspace was deleted meanwhile. */
export interface UnplacedTab {
  tabId: string;
  title: string;
  workspace: string;
}

export function placeTabs(
  known: { workspaces: PersistedWorkspaceRef[]; terminalTabs: { id: string }[] },
  local: WorkspaceRecord[],
  merged: WorkspaceRecord[],
  tabs: TerminalTabRecord[],
): { tabs: TerminalTabRecord[]; unplaced: UnplacedTab[]; renamed: boolean } {
  const knownTabs = new Set(known.terminalTabs.map((t) => t.id));
  const byId = new Map(merged.map((w) => [w.id, w]));
  const unplaced: UnplacedTab[] = [];
  let renamed = false;
  const out: TerminalTabRecord[] = [];
  for (const tab of tabs) {
    const workspace = byId.get(tab.workspaceId);
    if (!workspace) {
      const was =
        local.find((w) => w.id === tab.workspaceId) ?? known.workspaces.find((w) => w.id === tab.workspaceId);
      // A tab the store holds stays as the store says; only this page's new one goes.
      if (was && !knownTabs.has(tab.id)) {
        unplaced.push({ tabId: tab.id, title: tab.title, workspace: was.name });
        continue;
      }
      out.push(tab);
      continue;
    }
    const names = [
      known.workspaces.find((w) => w.id === workspace.id)?.name,
      local.find((w) => w.id === workspace.id)?.name,
    ];
    let title = tab.title;
    for (const old of names)
      if (old !== undefined && old !== workspace.name) title = retitled(title, old, workspace.name);
    renamed ||= title !== tab.title;
    out.push(title === tab.title ? tab : { ...tab, title });
  }
  return { tabs: out, unplaced, renamed };
}
