import { useEffect, useMemo, useRef, useState } from 'react';
import { pageStore, usePageStore } from '../../lib/store/store';
import type { WorkspaceRecord } from '../../lib/store/records';
import { read, write } from '../../lib/localPrefs';
import { Workbench } from './Workbench';
import { CloseButton } from './WorkbenchHeader';

const HEIGHT_KEY = 'global_git_drawer_height';

export function readDrawerHeight(stored: string | null): number {
  const n = Number(stored);
  return stored !== null && stored.trim() !== '' && Number.isFinite(n)
    ? Math.min(960, Math.max(420, n))
    : 720;
}

/** The workspaces that have a tab, in the order of their first tab; all of them when none has. */
export function offeredWorkspaces(
  workspaces: WorkspaceRecord[],
  tabs: { workspaceId: string }[],
): WorkspaceRecord[] {
  const out: WorkspaceRecord[] = [];
  for (const t of tabs) {
    const w = workspaces.find((x) => x.id === t.workspaceId);
    if (w && !out.includes(w)) out.push(w);
  }
  return out.length ? out : workspaces;
}

export function GitWorkbench() {
  const workspaces = usePageStore((s) => s.workspaces);
  const tabs = usePageStore((s) => s.terminalTabs);
  const activeTabId = usePageStore((s) => s.activeTerminalTabId);
  const offered = useMemo(() => offeredWorkspaces(workspaces, tabs), [workspaces, tabs]);
  const initial = () => {
    const active = tabs.find((t) => t.id === activeTabId)?.workspaceId;
    return workspaces.find((w) => w.id === active)?.id ?? workspaces[0]?.id ?? offered[0]?.id ?? null;
  };
  const [chosenId, setChosenId] = useState<string | null>(initial);
  const chosen = offered.find((w) => w.id === chosenId) ?? null;
  if (chosenId !== null && !chosen && offered.length) setChosenId(initial());
  const [height, setHeight] = useState(() => readDrawerHeight(read(HEIGHT_KEY)));
  const dragY = useRef<{ y: number; h: number } | null>(null);
  const resizeTo = (next: number) => {
    setHeight(next);
    write(HEIGHT_KEY, String(next));
  };

  // Escape closes the drawer unless a box over it is open (a dialog, a menu, a list), which that
  // key closes first. Seen on the way down, before the box's own handler takes it away.
  const drawer = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (document.querySelector('[aria-modal="true"], [role="alertdialog"]')) return;
      if (drawer.current?.querySelector('[role="menu"], [role="listbox"]')) return;
      pageStore.store.getState().closeGitWorkbench();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <div
      ref={drawer}
      className="git-drawer fixed inset-x-0 bottom-0 z-40 flex flex-col border-t border-gray-300 bg-white shadow-2xl"
      style={{ height }}
      data-frame="git-drawer"
      role="region"
      aria-label="Git 工作台"
    >
      <div
        role="separator"
        aria-orientation="horizontal"
        aria-label="Resize Git drawer"
        aria-valuenow={height}
        aria-valuemin={420}
        aria-valuemax={960}
        tabIndex={0}
        className="h-1.5 cursor-row-resize bg-gray-100 hover:bg-blue-200"
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          dragY.current = { y: e.clientY, h: height };
          e.currentTarget.setPointerCapture(e.pointerId);
          document.body.style.userSelect = 'none';
        }}
        onPointerMove={(e) => {
          if (!dragY.current) return;
          resizeTo(
            Math.min(window.innerHeight - 40, Math.max(420, dragY.current.h + (dragY.current.y - e.clientY))),
          );
        }}
        onPointerUp={() => {
          dragY.current = null;
          document.body.style.userSelect = '';
        }}
        onKeyDown={(e) => {
          const step = e.key === 'ArrowUp' ? 20 : e.key === 'ArrowDown' ? -20 : 0;
          if (!step) return;
          resizeTo(Math.min(window.innerHeight - 40, Math.max(420, height + step)));
        }}
      />
      {chosen && chosen.rootPath ? (
        <Workbench
          key={`${chosen.id}:${chosen.rootPath}`}
          workspace={chosen}
          offered={offered}
          onChoose={setChosenId}
        />
      ) : (
        <div className="flex items-start justify-between p-3">
          <div>
            <h2 className="text-base font-semibold">Git</h2>
            <p className="text-sm text-gray-600">Select a workspace to open the Git workbench.</p>
          </div>
          <CloseButton />
        </div>
      )}
    </div>
  );
}
