// The right column of the terminal page: one of five views of the active tab's workspace, and
// the active tab's status panel under it. Loaded on demand as its own chunk.

import { usePageStore } from '../../../lib/store/store';
import { ActivityView, RadarView } from './ActivityView';
import { FilesView } from './FilesView';
import { GitTab } from './GitTab';
import { SearchView } from './SearchView';
import { StatusPanel } from './StatusPanel';

export interface WorkspaceRightPanelProps {
  mode: string;
  statusPanelCollapsed?: boolean;
}

export default function WorkspaceRightPanel({
  mode,
  statusPanelCollapsed = false,
}: WorkspaceRightPanelProps) {
  const tabId = usePageStore((s) => s.activeTerminalTabId);
  const workspace = usePageStore((s) => {
    const tab = s.terminalTabs.find((t) => t.id === s.activeTerminalTabId);
    return tab ? s.workspaces.find((w) => w.id === tab.workspaceId) : undefined;
  });
  if (!workspace || !tabId)
    return (
      <p className="p-3 text-xs text-gray-600">Attach a workspace to inspect project files and Git state.</p>
    );
  const view =
    mode === 'activity' ? (
      <ActivityView workspace={workspace} />
    ) : mode === 'radar' ? (
      <RadarView workspace={workspace} />
    ) : mode === 'files' ? (
      <FilesView workspace={workspace} />
    ) : mode === 'search' ? (
      <SearchView workspace={workspace} />
    ) : (
      <GitTab workspace={workspace} />
    );
  return (
    <div className="flex h-full min-h-0 flex-col" data-workspace-right-panel={mode}>
      {view}
      {!statusPanelCollapsed && <StatusPanel workspace={workspace} tabId={tabId} />}
    </div>
  );
}
