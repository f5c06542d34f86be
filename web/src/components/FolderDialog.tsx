import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useLatest } from '../lib/requests/latest';
import { Folder, Home } from 'lucide-react';
import type { FolderCompletion } from '../lib/bridge/types';
import {
  answerFolderDialog,
  completeFolderPath,
  folderDialogOpen,
  pickTypedFolder,
  subscribeFolderDialog,
} from '../lib/folderChooser';
import { usePageStore } from '../lib/store/store';
import { failureText } from '../lib/requests/failure';

const RECENT_ROOTS = 6;

function lastPart(path: string): string {
  return path.replace(/\/+$/, '').split('/').pop() || path;
}

/** The longest start that every one of `paths` shares. */
function sharedStart(paths: string[]): string {
  if (paths.length === 0) return '';
  let start = paths[0];
  for (const path of paths.slice(1)) {
    let n = 0;
    while (n < start.length && n < path.length && start[n] === path[n]) n += 1;
    start = start.slice(0, n);
  }
  return start;
}

function useRecentRoots(): string[] {
  const workspaces = usePageStore((s) => s.workspaces);
  return useMemo(() => {
    const roots: string[] = [];
    for (const w of workspaces) {
      if (w.locationKind === 'ssh' || !w.rootPath || roots.includes(w.rootPath)) continue;
      roots.push(w.rootPath);
    }
    return roots.slice(0, RECENT_ROOTS);
  }, [workspaces]);
}

/**
 * The page's own folder dialog, where no desktop chooser reaches the user: a path field whose
 * folder names come from the native side, starting at the home folder or a recent project root.
 * The native side checks the path as it checks a picked one; a refusal stays in the dialog.
 */
function FolderDialog() {
  const field = useRef<HTMLInputElement>(null);
  const [path, setPath] = useState('');
  const [completion, setCompletion] = useState<FolderCompletion | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const request = useLatest();
  const recent = useRecentRoots();

  // Only the opening starts at the home folder: a field the user emptied stays empty.
  const complete = useCallback(
    (typed: string, startAtHome = false) => {
      const id = request.take();
      completeFolderPath(typed).then(
        (answer) => {
          if (!request.holds(id)) return;
          setCompletion(answer);
          if (startAtHome && answer.homeDir) setPath(answer.homeDir + '/');
        },
        (failure: unknown) => request.holds(id) && setError(failureText(failure)),
      );
    },
    [request],
  );

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    field.current?.focus();
    complete('', true);
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') answerFolderDialog(null);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      if (previous?.isConnected) previous.focus();
    };
  }, [complete]);

  const edit = (next: string) => {
    setPath(next);
    setError('');
    complete(next);
    field.current?.focus();
  };

  const tabComplete = () => {
    const folders = completion?.folders ?? [];
    if (folders.length === 1) edit(folders[0] + '/');
    else if (folders.length > 1) {
      const start = sharedStart(folders);
      if (start.length > path.length) edit(start);
    }
  };

  const open = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      // An empty path goes too: the native side refuses it with its reason.
      const picked = await pickTypedFolder(path.trim());
      answerFolderDialog(picked);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const folders = completion?.folders ?? [];
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40"
      data-folder-dialog-overlay=""
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) answerFolderDialog(null);
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="folder-dialog-title"
        className="flex max-h-[80vh] w-[560px] flex-col rounded-lg bg-white p-4 shadow-xl"
      >
        <h2 id="folder-dialog-title" className="mb-3 text-sm font-semibold">
          打开目录
        </h2>
        <label className="mb-1 block text-xs text-[var(--color-secondary)]" htmlFor="folder-dialog-path">
          目录路径
        </label>
        <input
          id="folder-dialog-path"
          ref={field}
          className="w-full rounded border border-[var(--color-border)] px-2 py-1 font-mono text-sm"
          value={path}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => edit(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Tab' && !event.shiftKey && folders.length > 0) {
              event.preventDefault();
              tabComplete();
            } else if (event.key === 'Enter') {
              event.preventDefault();
              void open();
            }
          }}
        />
        <p className="mt-1 text-xs text-[var(--color-secondary)]">输入本机上的目录路径，按 Tab 补全。</p>
        <div className="mt-3 flex flex-wrap gap-1" role="group" aria-label="起点">
          {completion?.homeDir && (
            <button
              type="button"
              className="flex items-center gap-1 rounded border border-[var(--color-border)] px-2 py-0.5 text-xs"
              title={completion.homeDir}
              onClick={() => edit(completion.homeDir + '/')}
            >
              <Home size={12} aria-hidden="true" />
              主目录
            </button>
          )}
          {recent.map((root) => (
            <button
              key={root}
              type="button"
              className="flex items-center gap-1 rounded border border-[var(--color-border)] px-2 py-0.5 text-xs"
              title={root}
              onClick={() => edit(root)}
            >
              <Folder size={12} aria-hidden="true" />
              {lastPart(root)}
            </button>
          ))}
        </div>
        <ul
          aria-label="匹配的目录"
          className="mt-3 min-h-[120px] flex-1 overflow-auto rounded border border-[var(--color-border)]"
        >
          {folders.map((folder) => (
            <li key={folder}>
              <button
                type="button"
                className="flex w-full items-center gap-2 px-2 py-1 text-left text-sm hover:bg-gray-100"
                title={folder}
                onClick={() => edit(folder + '/')}
              >
                <Folder size={14} aria-hidden="true" />
                {lastPart(folder)}
              </button>
            </li>
          ))}
        </ul>
        {completion?.truncated && (
          <p className="mt-1 text-xs text-[var(--color-secondary)]">
            仅显示前 {folders.length} 个目录，请继续输入以缩小范围。
          </p>
        )}
        {error && (
          <p role="alert" className="mt-2 text-sm text-red-700">
            {error}
          </p>
        )}
        <div className="mt-4 flex justify-end gap-2">
          <button
            type="button"
            className="rounded border border-[var(--color-border)] px-3 py-1 text-sm"
            disabled={busy}
            onClick={() => answerFolderDialog(null)}
          >
            取消
          </button>
          <button
            type="button"
            className="rounded bg-[var(--color-text)] px-3 py-1 text-sm text-white disabled:opacity-50"
            disabled={busy}
            onClick={() => void open()}
          >
            打开
          </button>
        </div>
      </div>
    </div>
  );
}

/** Shows the page's folder dialog while a folder is asked for. */
export function FolderDialogHost() {
  const open = useSyncExternalStore(subscribeFolderDialog, folderDialogOpen, () => false);
  return open ? <FolderDialog /> : null;
}
