import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import { Link, useLocation, useNavigate, useSearchParams } from 'react-router-dom';
import {
  Bot,
  Copy,
  Folder,
  FolderOpen,
  GitBranch,
  PanelLeftClose,
  PanelLeftOpen,
  Settings,
  SquareTerminal,
  Workflow,
  Zap,
} from 'lucide-react';
import { bridge } from '../lib/bridge';
import { openWorkspaceFolderOrTell } from '../lib/store/openFolderNotice';
import { pageStore, usePageStore } from '../lib/store/store';
import { WorkspaceRenameDialog } from '../components/WorkspaceRenameDialog';

export const SIDEBAR_COLLAPSED_KEY = 'sidebar_collapsed';
const DRAG_THRESHOLD_PX = 6;

type Match = { kind: 'prefix' | 'exact'; path: string };

const NAV_ITEMS: { path: string; label: string; icon: typeof Bot; activeOn: Match[] }[] = [
  {
    path: '/terminal',
    label: '终端交互',
    icon: SquareTerminal,
    activeOn: [{ kind: 'prefix', path: '/terminal' }],
  },
  { path: '/model-chat', label: '模型对话', icon: Bot, activeOn: [{ kind: 'prefix', path: '/model-chat' }] },
  {
    path: '/automation',
    label: '自动化',
    icon: Zap,
    activeOn: [
      { kind: 'exact', path: '/automation' },
      { kind: 'exact', path: '/automation/new' },
      { kind: 'prefix', path: '/automation/jobs' },
    ],
  },
  {
    path: '/automation/workflows',
    label: '工作流',
    icon: Workflow,
    activeOn: [{ kind: 'prefix', path: '/automation/workflows' }],
  },
];

function matches(pathname: string, match: Match): boolean {
  if (match.kind === 'exact') return pathname === match.path;
  return pathname === match.path || pathname.startsWith(`${match.path}/`);
}

const SETTINGS_SECTIONS = new Set(['models', 'agents', 'vendors', 'projects', 'git', 'mcp', 'skills']);

export function currentSettingsSection(pathname: string, section: string | null): string {
  if (matches(pathname, { kind: 'prefix', path: '/settings/model-providers' })) return 'models';
  if (matches(pathname, { kind: 'prefix', path: '/settings/agents' })) return 'agents';
  return section && SETTINGS_SECTIONS.has(section) ? section : 'settings';
}

function readCollapsed(): boolean {
  try {
    return JSON.parse(localStorage.getItem(SIDEBAR_COLLAPSED_KEY) ?? 'false') === true;
  } catch {
    return false;
  }
}

/** The context menu's place: beside the pointer, never closer than 12 px to the window's edge. */
export function contextMenuPosition(x: number, y: number): { left: number; top: number } {
  return { left: Math.max(12, x + 6), top: Math.max(12, y + 6) };
}

interface DragState {
  pressX: number;
  pressY: number;
  tabId: string;
  active: boolean;
}

/** Closes on Escape and on a press outside the given elements; Escape hands focus back. */
function useDismiss(
  open: boolean,
  onClose: () => void,
  inside: RefObject<HTMLElement | null>,
  alsoInside: RefObject<HTMLElement | null> | null,
  focusBack: RefObject<HTMLElement | null>,
) {
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!inside.current?.contains(target) && !alsoInside?.current?.contains(target)) close.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      close.current();
      focusBack.current?.focus();
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [open, inside, alsoInside, focusBack]);
}

/** The left column: navigation, the tabs of every workspace, settings and the collapse toggle. */
export function Sidebar() {
  const tabs = usePageStore((s) => s.terminalTabs);
  const workspaces = usePageStore((s) => s.workspaces);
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
      <nav aria-label="主导航" className="flex flex-col gap-1 px-3">
        {NAV_ITEMS.map((item) => {
          const active = item.activeOn.some((m) => matches(location.pathname, m));
          const Icon = item.icon;
          return (
            <Link
              key={item.path}
              to={item.path}
              aria-current={active ? 'page' : undefined}
              aria-label={collapsed ? item.label : undefined}
              title={collapsed ? item.label : undefined}
              className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-sm ${
                active ? 'bg-[var(--color-text)] text-white' : 'text-[var(--color-text)] hover:bg-gray-200'
              }`}
            >
              <Icon size={16} aria-hidden="true" />
              {!collapsed && <span>{item.label}</span>}
            </Link>
          );
        })}
      </nav>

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
        <ul className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-3" aria-label="终端标签">
          {tabs.map((tab) => {
            const workspace = workspaces.find((w) => w.id === tab.workspaceId);
            const subtitle = workspace ? workspace.rootPath : 'Detached workspace';
            const state =
              draggedId === tab.id
                ? 'dragged'
                : overId === tab.id
                  ? 'over'
                  : tab.id === activeTabId
                    ? 'active'
                    : 'normal';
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
                  title={collapsed ? `${tab.title}\n${subtitle}` : undefined}
                  aria-label={collapsed ? tab.title : undefined}
                  onClick={() => activate(tab.id)}
                  onContextMenu={(event) => openContextMenu(event, tab.workspaceId)}
                  onDoubleClick={(event) => openContextMenu(event, tab.workspaceId)}
                >
                  <Folder size={16} aria-hidden="true" className="shrink-0" />
                  {!collapsed && (
                    <span className="min-w-0 flex-1">
                      <span className="flex items-center gap-1">
                        <span className="truncate text-sm">{tab.title}</span>
                        {workspace?.locationKind === 'ssh' && (
                          <span className="rounded bg-sky-700 px-1 text-[10px] text-white">SSH</span>
                        )}
                        {tab.planMode && (
                          <span className="rounded bg-amber-700 px-1 text-[10px] text-white">PLAN</span>
                        )}
                      </span>
                      <span
                        className={`block truncate text-xs ${state === 'active' ? 'text-gray-300' : 'text-[var(--color-secondary)]'}`}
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
                      actions.closeTerminalTab(tab.id);
                    }}
                  >
                    ×
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      </div>

      <div className="relative flex flex-col gap-1 border-t border-[var(--color-border)] px-3 py-2">
        {settingsOpen && (
          <div
            ref={settingsMenu}
            role="menu"
            aria-label="设置"
            className="absolute bottom-full left-3 mb-1 min-w-[196px] rounded-md border border-[var(--color-border)] bg-white p-1 shadow-lg"
          >
            <button
              type="button"
              role="menuitem"
              className={`block w-full rounded px-2 py-1 text-left text-sm ${onSettings && section === 'settings' ? 'bg-gray-200' : 'hover:bg-gray-100'}`}
              onClick={() => {
                setSettingsOpen(false);
                navigate('/settings/general');
              }}
            >
              设置
            </button>
            <button
              type="button"
              role="menuitem"
              className={`flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm ${gitWorkbenchOpen ? 'bg-gray-200' : 'hover:bg-gray-100'}`}
              onClick={() => {
                setSettingsOpen(false);
                actions.openGitWorkbench();
              }}
            >
              <GitBranch size={14} aria-hidden="true" />
              Git
            </button>
          </div>
        )}
        <button
          ref={settingsButton}
          type="button"
          title="设置"
          aria-label="设置"
          aria-haspopup="menu"
          aria-expanded={settingsOpen}
          className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-sm ${onSettings ? 'bg-gray-200' : 'hover:bg-gray-200'}`}
          onClick={() => setSettingsOpen((open) => !open)}
        >
          <Settings size={16} aria-hidden="true" />
          {!collapsed && <span>设置</span>}
        </button>
        <button
          type="button"
          title={collapsed ? '展开' : '收起'}
          aria-label={collapsed ? '展开' : '收起'}
          className="flex items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-gray-200"
          onClick={toggleCollapsed}
        >
          {collapsed ? (
            <PanelLeftOpen size={16} aria-hidden="true" />
          ) : (
            <PanelLeftClose size={16} aria-hidden="true" />
          )}
        </button>
      </div>

      {contextMenu && (
        <div
          ref={contextMenuEl}
          role="menu"
          aria-label="工作区"
          className="fixed z-40 min-w-[160px] rounded-md border border-[var(--color-border)] bg-white p-1 shadow-lg"
          style={contextMenuPosition(contextMenu.x, contextMenu.y)}
        >
          <button
            type="button"
            role="menuitem"
            title="重命名工作区"
            aria-label="重命名工作区"
            disabled={!menuWorkspace}
            className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-gray-100 disabled:opacity-40"
            onClick={() => {
              if (!menuWorkspace) return;
              setContextMenu(null);
              setRename({
                workspaceId: menuWorkspace.id,
                text: menuWorkspace.customName ?? menuWorkspace.name,
              });
            }}
          >
            重命名工作区
          </button>
          <button
            type="button"
            role="menuitem"
            aria-label="打开工作区位置"
            title={menuWorkspace?.locationKind === 'ssh' ? '远程工作区不能在本机打开位置' : '打开工作区位置'}
            disabled={!menuWorkspace?.rootPath || menuWorkspace.locationKind === 'ssh'}
            className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-gray-100 disabled:opacity-40"
            onClick={() => {
              if (!menuWorkspace) return;
              setContextMenu(null);
              bridge.revealPathInFileManager(menuWorkspace.rootPath).catch((error: unknown) => {
                console.error('[quarrow] Failed to reveal workspace location', error);
              });
            }}
          >
            打开位置
          </button>
        </div>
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
