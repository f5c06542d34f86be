import type { Ref } from 'react';
import { GitBranch, PanelLeftClose, PanelLeftOpen, Settings } from 'lucide-react';

/** The settings button with its menu (general settings, the git workbench) and the collapse toggle. */
export function SidebarFooter({
  open,
  menuRef,
  buttonRef,
  onSettings,
  section,
  gitWorkbenchOpen,
  collapsed,
  onGeneral,
  onGit,
  onToggleMenu,
  onToggleCollapsed,
}: {
  open: boolean;
  menuRef: Ref<HTMLDivElement>;
  buttonRef: Ref<HTMLButtonElement>;
  onSettings: boolean;
  section: string;
  gitWorkbenchOpen: boolean;
  collapsed: boolean;
  onGeneral(): void;
  onGit(): void;
  onToggleMenu(): void;
  onToggleCollapsed(): void;
}) {
  return (
    <div className="relative flex flex-col gap-1 border-t border-[var(--color-border)] px-3 py-2">
      {open && (
        <div
          ref={menuRef}
          role="menu"
          aria-label="设置"
          className="absolute bottom-full left-3 mb-1 min-w-[196px] rounded-md border border-[var(--color-border)] bg-white p-1 shadow-lg"
        >
          <button
            type="button"
            role="menuitem"
            className={`block w-full rounded px-2 py-1 text-left text-sm ${onSettings && section === 'settings' ? 'bg-gray-200' : 'hover:bg-gray-100'}`}
            onClick={onGeneral}
          >
            设置
          </button>
          <button
            type="button"
            role="menuitem"
            className={`flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm ${gitWorkbenchOpen ? 'bg-gray-200' : 'hover:bg-gray-100'}`}
            onClick={onGit}
          >
            <GitBranch size={14} aria-hidden="true" />
            Git
          </button>
        </div>
      )}
      <button
        ref={buttonRef}
        type="button"
        title="设置"
        aria-label="设置"
        aria-haspopup="menu"
        aria-expanded={open}
        className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-sm ${onSettings ? 'bg-gray-200' : 'hover:bg-gray-200'}`}
        onClick={onToggleMenu}
      >
        <Settings size={16} aria-hidden="true" />
        {!collapsed && <span>设置</span>}
      </button>
      <button
        type="button"
        title={collapsed ? '展开' : '收起'}
        aria-label={collapsed ? '展开' : '收起'}
        className="flex items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-gray-200"
        onClick={onToggleCollapsed}
      >
        {collapsed ? (
          <PanelLeftOpen size={16} aria-hidden="true" />
        ) : (
          <PanelLeftClose size={16} aria-hidden="true" />
        )}
      </button>
    </div>
  );
}
