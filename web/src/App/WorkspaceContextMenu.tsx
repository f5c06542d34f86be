import type { Ref } from 'react';
import { revealInFileManager } from '../lib/services/fileManager';
import type { WorkspaceRecord } from '../lib/store/records';

/** The context menu's place: beside the pointer, never closer than 12 px to the window's edge. */
export function contextMenuPosition(x: number, y: number): { left: number; top: number } {
  return { left: Math.max(12, x + 6), top: Math.max(12, y + 6) };
}

/** What can be done to a tab's workspace: rename it, or show its folder. */
export function WorkspaceContextMenu({
  menuRef,
  x,
  y,
  menuWorkspace,
  onRename,
  onClose,
}: {
  menuRef: Ref<HTMLDivElement>;
  x: number;
  y: number;
  menuWorkspace: WorkspaceRecord | undefined;
  onRename(workspace: WorkspaceRecord): void;
  onClose(): void;
}) {
  return (
    <div
      ref={menuRef}
      role="menu"
      aria-label="工作区"
      className="fixed z-40 min-w-[160px] rounded-md border border-[var(--color-border)] bg-white p-1 shadow-lg"
      style={contextMenuPosition(x, y)}
    >
      <button
        type="button"
        role="menuitem"
        title="重命名工作区"
        aria-label="重命名工作区"
        disabled={!menuWorkspace}
        className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-gray-100 disabled:opacity-40"
        onClick={() => {
          if (menuWorkspace) onRename(menuWorkspace);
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
          onClose();
          revealInFileManager(menuWorkspace.rootPath).catch((error: unknown) => {
            console.error('[quarrow] Failed to reveal workspace location', error);
          });
        }}
      >
        打开位置
      </button>
    </div>
  );
}
