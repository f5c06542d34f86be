import { useCallback, useEffect, useRef, useState } from 'react';
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import '@xterm/xterm/css/xterm.css';
import { Plus, X } from 'lucide-react';
import { ResizeStrip, useBottomPanelHeight } from './rowResize';
import {
  KEYS,
  newDockTabId,
  nextDockTitle,
  readBool,
  readDockTabs,
  shownAfterClose,
  type DockTerminalTab,
} from './terminalPrefs';
import { write } from '../../lib/localPrefs';
import {
  attachPtySession,
  closePtySession,
  otherDockTerminals,
  ptyInputWriter,
  resizePtySession,
} from '../../lib/services/ptySessions';

export function useDockController() {
  const [open, setOpen] = useState(() => readBool(KEYS.dockOpen, false));
  const set = useCallback((value: boolean) => {
    setOpen(value);
    write(KEYS.dockOpen, String(value));
  }, []);
  return {
    open,
    toggle: useCallback(() => set(!readBool(KEYS.dockOpen, false)), [set]),
    openDock: useCallback(() => set(true), [set]),
    closeDock: useCallback(() => set(false), [set]),
  };
}

function failureLine(error: unknown): string {
  return `\r\n\x1b[31m${error instanceof Error ? error.message : String(error)}\x1b[0m\r\n`;
}

function TerminalPane({ tab }: { tab: DockTerminalTab }) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const term = new Terminal({
      fontFamily:
        "'JetBrains Mono', 'Cascadia Code', Consolas, 'Noto Sans Mono CJK SC', 'Noto Color Emoji', monospace",
      fontSize: 12,
      lineHeight: 1.45,
      cursorBlink: true,
      allowTransparency: false,
      theme: {
        background: '#0f141c',
        foreground: '#d9dee7',
        cursor: '#d9dee7',
        selectionBackground: 'rgba(96, 165, 250, 0.28)',
      },
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(el);
    const size = () => {
      try {
        fit.fit();
      } catch {
        // A hidden container has no size yet.
      }
      return { cols: Math.max(2, term.cols), rows: Math.max(1, term.rows) };
    };
    // Failures are written into the pane: nothing the shell side refuses goes unseen.
    const report = (error: unknown) => term.write(failureLine(error));
    const { cols, rows } = size();
    // The shell keeps what it printed: a pane shown again, or on a reloaded page, starts with it.
    const unlisten = attachPtySession(
      { terminalTabId: tab.id, workspaceId: tab.workspaceId, cwd: tab.cwd, cols, rows },
      (data) => term.write(data),
      report,
    );
    const input = term.onData(ptyInputWriter(tab.id, report));
    const observer = new ResizeObserver(() => {
      const next = size();
      resizePtySession(tab.id, next.cols, next.rows).catch(report);
    });
    observer.observe(el);
    term.focus();
    return () => {
      observer.disconnect();
      input.dispose();
      unlisten();
      term.dispose();
    };
  }, [tab.id, tab.workspaceId, tab.cwd]);
  // Contained: each frame the terminal draws lays out and paints only itself, not the workbench.
  return <div ref={host} className="h-full w-full [contain:strict]" data-dock-terminal={tab.id} />;
}

export interface TerminalDockProps {
  isOpen: boolean;
  onToggleOpen(): void;
  defaultWorkspace: { id: string; rootPath: string; name: string } | null;
}

/** Shell terminals in tabs at the bottom of the terminal page, each bound to a native PTY. */
export function TerminalDock({ isOpen, onToggleOpen, defaultWorkspace }: TerminalDockProps) {
  const [tabs, setTabs] = useState(readDockTabs);
  const [shown, setShown] = useState<string | null>(() => localStorage.getItem(KEYS.dockActiveTab));
  const { height, startDrag, ref: panelRef } = useBottomPanelHeight(KEYS.dockHeight, 220, [160, 520]);
  const previous = useRef(tabs);

  const shownId = tabs.some((t) => t.id === shown) ? shown : (tabs[0]?.id ?? null);
  // Terminals still running that this page does not list: it can end them.
  const [others, setOthers] = useState<string[]>([]);
  const tabIds = tabs.map((t) => t.id).join(' ');
  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    void otherDockTerminals(tabIds.split(' ')).then((ids) => live && setOthers(ids));
    return () => {
      live = false;
    };
  }, [isOpen, tabIds]);
  useEffect(() => {
    write(KEYS.dockTabs, JSON.stringify(tabs));
    write(KEYS.dockActiveTab, shownId);
    // Tabs that left the list by any means end their sessions.
    for (const gone of previous.current.filter((p) => !tabs.some((t) => t.id === p.id))) {
      closePtySession(gone.id);
    }
    previous.current = tabs;
  }, [tabs, shownId]);

  const addTab = useCallback(
    (list: DockTerminalTab[]) => {
      const from = list.find((t) => t.id === shownId);
      const tab: DockTerminalTab = {
        id: newDockTabId(),
        title: nextDockTitle(list),
        workspaceId: defaultWorkspace?.id ?? from?.workspaceId ?? null,
        cwd: defaultWorkspace?.rootPath ?? from?.cwd ?? null,
      };
      setTabs([...list, tab]);
      setShown(tab.id);
    },
    [defaultWorkspace, shownId],
  );

  const [firstDone, setFirstDone] = useState(false);
  if (isOpen && !firstDone) {
    setFirstDone(true);
    if (tabs.length === 0) addTab([]);
  }
  if (!isOpen && firstDone) setFirstDone(false);

  if (!isOpen) return null;
  const tab = tabs.find((t) => t.id === shownId) ?? null;
  return (
    <section
      className="flex shrink-0 flex-col border-t border-[var(--color-border)] bg-[#0f141c]"
      ref={panelRef}
      style={{ height }}
      data-terminal-dock=""
    >
      <ResizeStrip label="Resize terminal panel" onMouseDown={startDrag} />
      <div className="flex items-center gap-1 bg-slate-800 px-2 py-1 text-xs text-slate-200">
        <div role="group" aria-label="Terminal tabs" className="flex min-w-0 flex-1 gap-1 overflow-x-auto">
          {tabs.map((t) => (
            <div key={t.id} className={`flex items-center rounded ${t.id === shownId ? 'bg-slate-600' : ''}`}>
              <button
                type="button"

                aria-pressed={t.id === shownId}
                title={t.cwd || t.title}
                className="px-2 py-0.5"
                onClick={() => setShown(t.id)}
              >
                {t.title}
              </button>
              <button
                type="button"
                aria-label={`Close ${t.title}`}
                className="px-1"
                onClick={() => {
                  setShown(shownAfterClose(tabs, t.id, shownId));
                  setTabs(tabs.filter((x) => x.id !== t.id));
                }}
              >
                ×
              </button>
            </div>
          ))}
        </div>
        {others.length > 0 && (
          <div
            role="group"
            aria-label="其他页面的终端"
            className="flex items-center gap-1"
            data-other-terminals=""
          >
            <span>其他页面的终端 {others.length} 个</span>
            {others.map((id, i) => (
              <button
                key={id}
                type="button"
                aria-label={`结束其他页面的终端 ${i + 1}`}
                title={id}
                className="rounded px-1 hover:bg-slate-600"
                onClick={() => {
                  closePtySession(id);
                  setOthers(others.filter((o) => o !== id));
                }}
              >
                结束 {i + 1}
              </button>
            ))}
          </div>
        )}
        <button
          type="button"
          aria-label="New terminal"
          title="New terminal"
          className="p-1"
          onClick={() => addTab(tabs)}
        >
          <Plus size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label="Hide terminal panel"
          title="Hide terminal panel"
          className="p-1"
          onClick={onToggleOpen}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      <div className="min-h-0 flex-1 p-1">
        {tab ? (
          <TerminalPane key={`${tab.id}:${tab.workspaceId}:${tab.cwd}`} tab={tab} />
        ) : (
          <div className="p-3 text-sm text-slate-300">没有终端，点击 + 创建一个。</div>
        )}
      </div>
    </section>
  );
}
