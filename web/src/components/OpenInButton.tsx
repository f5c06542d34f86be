// The split button that opens a path in an outside application, remembering the last one chosen.

import { useEffect, useRef, useState } from 'react';
import { ChevronDown, Code2, FileText, FolderOpen, TerminalSquare } from 'lucide-react';
import { write } from '../lib/localPrefs';
import { openFolderIn } from '../lib/services/outsideApps';

export const OPEN_APP_KEY = 'quarrow::open-workspace-app';

export const OPEN_APPS = [
  { id: 'vscode', label: 'VS Code', kind: 'app', appName: 'Visual Studio Code' },
  { id: 'cursor', label: 'Cursor', kind: 'app', appName: 'Cursor' },
  { id: 'zed', label: 'Zed', kind: 'app', appName: 'Zed' },
  { id: 'ghostty', label: 'Ghostty', kind: 'app', appName: 'Ghostty' },
  { id: 'antigravity', label: 'Antigravity', kind: 'app', appName: 'Antigravity' },
  { id: 'finder', label: '文件管理器', kind: 'system', appName: null },
  { id: 'windsurf', label: 'Windsurf', kind: 'app', appName: 'Windsurf' },
] as const;

export function preferredApp(): (typeof OPEN_APPS)[number] {
  const stored = localStorage.getItem(OPEN_APP_KEY);
  return OPEN_APPS.find((a) => a.id === stored) ?? OPEN_APPS[0];
}

export function openErrorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

function AppIcon({ id }: { id: string }) {
  if (id === 'finder') return <FolderOpen size={14} aria-hidden="true" />;
  if (id === 'windsurf') return <FileText size={14} aria-hidden="true" className="text-gray-400" />;
  if (id === 'ghostty') return <TerminalSquare size={14} aria-hidden="true" />;
  return <Code2 size={14} aria-hidden="true" />;
}

/** The split button that opens a path in an outside application. */
export function OpenInButton({
  path,
  remote,
  subject = '项目',
}: {
  path: string;
  remote: boolean;
  subject?: string;
}) {
  const [app, setApp] = useState(preferredApp);
  const [menuOpen, setMenuOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setMenuOpen(false);
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey);
    };
  }, [menuOpen]);
  const openWith = async (target: (typeof OPEN_APPS)[number]) => {
    setBusy(true);
    try {
      await openFolderIn(path, target.kind === 'app' ? target.appName : null);
      setMenuOpen(false);
    } catch (e) {
      setError(openErrorText(e));
      setMenuOpen(true);
    } finally {
      setBusy(false);
    }
  };
  const title = remote ? '远程工作区不支持在本机打开' : `用 ${app.label} 打开${subject}`;
  return (
    <div ref={box} className="relative flex items-center rounded-md border border-[var(--color-border)]">
      <button
        type="button"
        aria-label={title}
        title={title}
        disabled={remote || busy}
        className="p-1.5 disabled:opacity-40"
        onClick={() => void openWith(app)}
      >
        <AppIcon id={app.id} />
      </button>
      <button
        type="button"
        aria-label="选择打开方式"
        title={remote ? title : '选择打开方式'}
        aria-expanded={menuOpen}
        disabled={remote}
        className="border-l border-[var(--color-border)] px-0.5 py-1.5 disabled:opacity-40"
        onClick={() => {
          setMenuOpen(!menuOpen);
          setError(null);
        }}
      >
        <ChevronDown size={12} aria-hidden="true" />
      </button>
      {menuOpen && (
        <div
          className="absolute top-full right-0 z-40 mt-1 w-56 rounded-md border bg-white p-2 shadow-lg"
          role="menu"
          aria-label="打开方式"
        >
          <div className="flex flex-wrap gap-1">
            {OPEN_APPS.map((a) => (
              <button
                key={a.id}
                type="button"
                role="menuitem"
                aria-label={a.label}
                title={a.label}
                disabled={busy}
                className={`rounded p-1.5 ${a.id === app.id ? 'bg-gray-200' : 'hover:bg-gray-100'}`}
                onClick={() => {
                  setApp(a);
                  write(OPEN_APP_KEY, a.id);
                  setMenuOpen(false);
                  void openWith(a);
                }}
              >
                <AppIcon id={a.id} />
              </button>
            ))}
          </div>
          {error && (
            <div className="mt-2 rounded bg-red-50 p-1.5 text-xs text-red-700" role="alert">
              {error}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
