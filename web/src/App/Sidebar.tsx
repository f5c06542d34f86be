import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router-dom';
import { Copy, FolderOpen } from 'lucide-react';
import { openWorkspaceFolderOrTell } from '../lib/services/openFolderNotice';
import { pageStore, usePageStore } from '../lib/store/store';
import { WorkspaceRenameDialog } from '../components/WorkspaceRenameDialog';
import { SidebarFooter } from './SidebarFooter';
import { SidebarNav, currentSettingsSection, matches } from './SidebarNav';
import { useDismiss } from './useDismiss';
import { WorkspaceContextMenu } from './WorkspaceContextMenu';
import { WorkspaceTabList } from './WorkspaceTabList';

export { contextMenuPosition } from './WorkspaceContextMenu';

export const SIDEBAR_COLLAPSED_KEY = 'sidebar_collapsed';
const DRAG_THRESHOLD_PX = 6;

function readCollapsed(): boolean {
  try {
    return JSON.parse(localStorage.getItem(SIDEBAR_COLLAPSED_KEY) ?? 'false') === true;
  } catch {
    return false;
  }
}

interface DragState {
  pressX: number;
  pressY: number;
  tabId: string;
  active: boolean;
}

/** The left column: navigation, the tabs of every workspace, settings and the collapse toggle. */
export function Sidebar() {
  const tabs = usePageStore((s) => s.terminalTabs);
  const workspaces = usePageStore((s) => s.workspaces);
  const connections = usePageStore((s) => s.settings?.sshConnections);
  const activeTabId = usePageStore((s) => s.activeTerminalTabId);
  const gitWorkbenchOpen = usePageStore((s) => s.gitWorkbenchOpen);
  const activeStreaming = usePageStore(
    (s) => s.terminalTabs.find((t) => t.id === s.activeTerminalTabId)?.status === 'streaming',
  );
  const actions = pageStore.store.getState();
  const location = useLocation();
  const [params] = useSearchParams();
  const navigate = useNavigate();

  const [collapsed, setCollapsed] = useState(readCollapsed);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [contextMenu, setContextMenu] = useState<{ workspaceId: string; x: number; y: number } | null>(null);
  const [rename, setRename] = useState<{ workspaceId: string; text: string } | null>(null);
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [overId, setOverId] = useState<string | null>(null);
  const drag = useRef<DragState | null>(null);
  const overRef = useRef<string | null>(null);
  const swallowClick = useRef(false);
  const settingsButton = useRef<HTMLButtonElement>(null);
  const settingsMenu = useRef<HTMLDivElement>(null);
  const contextMenuEl = useRef<HTMLDivElement>(null);
  const contextOpener = useRef<HTMLElement | null>(null);

  // Any change of the route closes what floats.
  const routeKey = `${location.pathname}?${location.search}`;
  const [seenRoute, setSeenRoute] = useState(routeKey);
  if (seenRoute !== routeKey) {
    setSeenRoute(routeKey);
    setSettingsOpen(false);
    setContextMenu(null);
    setRename(null);
  }
  if (rename && !workspaces.some((w) => w.id === rename.workspaceId)) setRename(null);

  useDismiss(settingsOpen, () => setSettingsOpen(false), settingsMenu, settingsButton, settingsButton);
  useDismiss(contextMenu !== null, () => setContextMenu(null), contextMenuEl, null, contextOpener);

  useEffect(() => {
    if (contextMenu)
      contextMenuEl.current?.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }, [contextMenu]);
  useEffect(() => {
    if (settingsOpen) settingsMenu.current?.querySelector<HTMLButtonElement>('button')?.focus();
  }, [settingsOpen]);

  const toggleCollapsed = () => {
    const next = !collapsed;
    setCollapsed(next);
    localStorage.setItem(SIDEBAR_COLLAPSED_KEY, JSON.stringify(next));
  };

  const onRowMouseDown = (event: ReactMouseEvent, tabId: string) => {
    if (event.button !== 0) return;
    if ((event.target as HTMLElement).closest('[data-tab-close]')) return;
    drag.current = { pressX: event.clientX, pressY: event.clientY, tabId, active: false };
    swallowClick.current = false;
    const onMove = (move: MouseEvent) => {
      const state = drag.current;
      if (!state || state.active) return;
      if (Math.hypot(move.clientX - state.pressX, move.clientY - state.pressY) >= DRAG_THRESHOLD_PX) {
        state.active = true;
        swallowClick.current = true;
        setDraggedId(state.tabId);
        document.body.style.userSelect = 'none';
        document.body.style.cursor = 'grabbing';
      }
    };
    const onUp = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      const state = drag.current;
      const target = overRef.current;
      if (state?.active && target && target !== state.tabId) actions.reorderTerminalTabs(state.tabId, target);
      drag.current = null;
      overRef.current = null;
      setDraggedId(null);
      setOverId(null);
      document.body.style.userSelect = '';
      document.body.style.cursor = '';
      // The click that this release produces must not select the tab.
      setTimeout(() => {
        swallowClick.current = false;
      }, 0);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  };

  const onRowEnter = (tabId: string) => {
    if (!drag.current?.active || tabId === drag.current.tabId) return;
    overRef.current = tabId;
    setOverId(tabId);
  };

  const activate = (tabId: string) => {
    if (swallowClick.current) return;
    void actions.setActiveTerminalTab(tabId);
    navigate('/terminal');
  };

  const openContextMenu = (event: ReactMouseEvent, workspaceId: string) => {
    event.preventDefault();
    contextOpener.current = event.currentTarget as HTMLElement;
    setSettingsOpen(false);
    setContextMenu({ workspaceId, x: event.clientX, y: event.clientY });
  };

  const menuWorkspace = contextMenu ? workspaces.find((w) => w.id === contextMenu.workspaceId) : undefined;
  const renameWorkspace = rename ? workspaces.find((w) => w.id === rename.workspaceId) : undefined;
  const onSettings = matches(location.pathname, { kind: 'prefix', path: '/settings' });
  const section = currentSettingsSection(location.pathname, params.get('section'));
  const canClone = Boolean(activeTabId && tabs.some((t) => t.id === activeTabId)) && !activeStreaming;

  return (
    <aside
      className="sidebar flex h-full shrink-0 flex-col border-r border-[var(--color-border)] bg-[var(--color-surface)] pt-4 transition-[width] duration-300"
      style={{ width: collapsed ? 72 : 228 }}
      data-sidebar=""
      data-collapsed={collapsed ? 'true' : 'false'}
    >
      <SidebarNav pathname={location.pathname} collapsed={collapsed} />

      <div className="mt-4 flex min-h-0 flex-1 flex-col">
        <div className="flex items-center justify-between px-4 pb-1">
          {!collapsed && <h2 className="text-xs font-semibold text-[var(--color-secondary)]">工作区</h2>}
          {!collapsed && (
            <div className="flex gap-1">
              <button
                type="button"
                title="打开目录"
                aria-label="打开目录"
                className="rounded p-1 hover:bg-gray-200"
                onClick={() => void openWorkspaceFolderOrTell()}
              >
                <FolderOpen size={14} aria-hidden="true" />
              </button>
              <button
                type="button"
                title="克隆当前工作区"
                aria-label="克隆当前工作区"
                className="rounded p-1 hover:bg-gray-200 disabled:opacity-40"
                disabled={!canClone}
                onClick={() => actions.cloneTerminalTab(activeTabId)}
              >
                <Copy size={14} aria-hidden="true" />
              </button>
            </div>
          )}
        </div>
        <WorkspaceTabList
          tabs={tabs}
          workspaces={workspaces}
          connections={connections ?? []}
          activeTabId={activeTabId}
          draggedId={draggedId}
          overId={overId}
          collapsed={collapsed}
          onRowMouseDown={onRowMouseDown}
          onRowEnter={onRowEnter}
          onActivate={activate}
          openContextMenu={openContextMenu}
          onCloseTab={(id) => actions.closeTerminalTab(id)}
        />
      </div>

      <SidebarFooter
        open={settingsOpen}
        menuRef={settingsMenu}
        buttonRef={settingsButton}
        onSettings={onSettings}
        section={section}
        gitWorkbenchOpen={gitWorkbenchOpen}
        collapsed={collapsed}
        onGeneral={() => {
          setSettingsOpen(false);
          navigate('/settings/general');
        }}
        onGit={() => {
          setSettingsOpen(false);
          actions.openGitWorkbench();
        }}
        onToggleMenu={() => setSettingsOpen((open) => !open)}
        onToggleCollapsed={toggleCollapsed}
      />

      {contextMenu && (
        <WorkspaceContextMenu
          menuRef={contextMenuEl}
          x={contextMenu.x}
          y={contextMenu.y}
          menuWorkspace={menuWorkspace}
          onRename={(w) => {
            setContextMenu(null);
            setRename({ workspaceId: w.id, text: w.customName ?? w.name });
          }}
          onClose={() => setContextMenu(null)}
        />
      )}

      {rename && renameWorkspace && (
        <WorkspaceRenameDialog
          defaultName={renameWorkspace.defaultName}
          value={rename.text}
          onChange={(text) => setRename({ ...rename, text })}
          onClose={() => setRename(null)}
          onSave={() => {
            actions.renameWorkspace(rename.workspaceId, rename.text);
            setRename(null);
          }}
        />
      )}
    </aside>
  );
}
