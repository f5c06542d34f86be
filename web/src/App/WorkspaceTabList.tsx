import type { MouseEvent as ReactMouseEvent } from 'react';
import { Folder, LoaderCircle } from 'lucide-react';
import { cliLabel } from '../components/chat/promptBarLogic';
import type { TerminalTabRecord, WorkspaceRecord } from '../lib/store/records';
import { keepTextOnDoubleClick } from '../components/doubleClicks';
import type { SshConnectionConfig } from '../lib/bridge/contract.gen';
import { connectionProblem } from '../pages/settings/sshConnections';

/** Every workspace's tabs, the active one marked, the dragged one and its drop place shown. */
export function WorkspaceTabList({
  tabs,
  workspaces,
  connections,
  activeTabId,
  draggedId,
  overId,
  collapsed,
  onRowMouseDown,
  onRowEnter,
  onActivate,
  openContextMenu,
  onCloseTab,
}: {
  tabs: TerminalTabRecord[];
  workspaces: WorkspaceRecord[];
  connections: readonly SshConnectionConfig[];
  activeTabId: string | null;
  draggedId: string | null;
  overId: string | null;
  collapsed: boolean;
  onRowMouseDown(event: ReactMouseEvent, tabId: string): void;
  onRowEnter(tabId: string): void;
  onActivate(tabId: string): void;
  openContextMenu(event: ReactMouseEvent, workspaceId: string): void;
  onCloseTab(tabId: string): void;
}) {
  return (
    <ul className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-3" aria-label="终端标签">
      {tabs.map((tab) => {
        const workspace = workspaces.find((w) => w.id === tab.workspaceId);
        const problem = workspace ? connectionProblem(workspace, connections) : null;
        const subtitle = workspace ? (problem ?? workspace.rootPath) : 'Detached workspace';
        const state =
          draggedId === tab.id
            ? 'dragged'
            : overId === tab.id
              ? 'over'
              : tab.id === activeTabId
                ? 'active'
                : 'normal';
        // Tabs of one folder differ by their CLI and by whether a turn runs in them.
        const cli = cliLabel(tab.selectedCli);
        const running = tab.status === 'streaming';
        const marks = `${cli}${running ? ' · 正在运行' : ''}`;
        const look = {
          dragged: 'opacity-50',
          over: 'bg-emerald-100 ring-1 ring-emerald-500',
          active: 'bg-[var(--color-text)] text-white',
          normal: 'hover:bg-gray-200',
        }[state];
        return (
          <li
            key={tab.id}
            className={`group flex items-center rounded-md ${look}`}
            data-tab-row={tab.id}
            data-state={state}
            onMouseDown={(event) => onRowMouseDown(event, tab.id)}
            onMouseEnter={() => onRowEnter(tab.id)}
          >
            <button
              type="button"
              className="flex min-w-0 flex-1 items-center gap-2 px-2 py-1.5 text-left"
              aria-current={tab.id === activeTabId ? 'true' : undefined}
              title={collapsed ? `${tab.title} · ${marks}\n${subtitle}` : undefined}
              aria-label={collapsed ? `${tab.title} · ${marks}` : undefined}
              data-tab-cli={tab.selectedCli}
              data-tab-running={running ? '' : undefined}
              onClick={() => onActivate(tab.id)}
              onContextMenu={(event) => openContextMenu(event, tab.workspaceId)}
              onMouseDown={keepTextOnDoubleClick}
              onDoubleClick={(event) => openContextMenu(event, tab.workspaceId)}
            >
              {running ? (
                <LoaderCircle size={16} aria-hidden="true" className="shrink-0 animate-spin" />
              ) : (
                <Folder size={16} aria-hidden="true" className="shrink-0" />
              )}
              {!collapsed && (
                <span className="min-w-0 flex-1">
                  <span className="flex items-center gap-1">
                    <span className="truncate text-sm">{tab.title}</span>
                    <span
                      className={`shrink-0 rounded border px-1 text-[10px] ${state === 'active' ? 'border-gray-500' : 'border-gray-300'}`}
                    >
                      {cli}
                    </span>
                    {running && <span className="sr-only">正在运行</span>}
                    {workspace?.locationKind === 'ssh' && (
                      <span className="rounded bg-sky-700 px-1 text-[10px] text-white">SSH</span>
                    )}
                    {tab.planMode && (
                      <span className="rounded bg-amber-700 px-1 text-[10px] text-white">PLAN</span>
                    )}
                  </span>
                  <span
                    title={problem ?? undefined}
                    className={`block truncate text-xs ${problem ? (state === 'active' ? 'text-red-200' : 'text-red-800') : state === 'active' ? 'text-gray-300' : 'text-[var(--color-secondary)]'}`}
                  >
                    {subtitle}
                  </span>
                </span>
              )}
            </button>
            {!collapsed && (
              <button
                type="button"
                data-tab-close=""
                aria-label={`关闭 ${tab.title}`}
                className="mr-1 rounded px-1.5 text-sm opacity-70 hover:opacity-100"
                onClick={(event) => {
                  event.stopPropagation();
                  onCloseTab(tab.id);
                }}
              >
                ×
              </button>
            )}
          </li>
        );
      })}
    </ul>
  );
}
