import { ChevronDown, ChevronRight, FilePlus, FolderPlus, RefreshCw, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { normalisePath, useWorkspaceTree, type TreeEntry } from '../../../lib/services/workspaceTree';
import { usePageStore } from '../../../lib/store/store';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { FileIcon } from '../../../components/FileIcon/FileIcon';
import { TooltipButton } from '../../../components/GitPanel/TooltipButton';
import { NewItemDialog, TrashItemDialog } from './FileDialogs';
import { RemoteWaitStop } from '../../../components/RemoteWaitStop';
import { keepTextOnDoubleClick } from '../../../components/doubleClicks';
import { WindowedRows } from '../../../components/WindowedRows';
import { TREE_ROW_PX, TreeEntryRow, type TreeRow } from './TreeRows';

export { TREE_ROW_PX };

type Entry = TreeEntry;

export { normalisePath };
const lastSegment = (path: string) => normalisePath(path).split('/').pop() ?? '';
const parentOf = (path: string) => {
  const p = normalisePath(path);
  const cut = p.lastIndexOf('/');
  return cut < 0 ? '' : p.slice(0, cut);
};

/** Where a new item goes: the selected folder, the folder of the selected file, else the root. */
export function createTarget(selection: { path: string; kind: string } | null): string {
  if (!selection) return '';
  return selection.kind === 'directory' ? normalisePath(selection.path) : parentOf(selection.path);
}

export function newItemPath(target: string, typed: string): string {
  const name = normalisePath(typed.trim());
  if (!name) return '';
  return target ? `${target}/${name}` : name;
}

// Expanded folders per workspace, for as long as the page lives.
const expandedCache = new Map<string, Record<string, boolean>>();

const GIT_COLOURS: Record<string, string> = {
  added: 'text-green-700',
  modified: 'text-amber-700',
  deleted: 'text-red-700',
  renamed: 'text-blue-700',
};

export function FilesView({ workspace }: { workspace: WorkspaceRecord }) {
  const root = workspace.rootPath;
  const wsId = workspace.id;
  const tree = useWorkspaceTree(root, wsId);
  const { listings, loading, error } = tree;
  const [expanded, setExpanded] = useState<Record<string, boolean>>(() => ({
    '': expandedCache.get(workspace.id)?.[''] ?? true,
  }));
  const [selection, setSelection] = useState<{ path: string; kind: string } | null>(null);
  const [creating, setCreating] = useState<'file' | 'folder' | null>(null);
  const [typed, setTyped] = useState('');
  const [trashOpen, setTrashOpen] = useState(false);
  const pane = useRef<HTMLDivElement>(null);
  const panel = usePageStore((s) => s.gitPanelsByWorkspace[wsId]);
  const targetTab = usePageStore((s) => {
    const active = s.terminalTabs.find((t) => t.id === s.activeTerminalTabId);
    if (active?.workspaceId === wsId) return active.id;
    return s.terminalTabs.find((t) => t.workspaceId === wsId)?.id ?? null;
  });
  const gitMarks = new Map<string, string>();
  for (const c of panel?.recentChanges ?? []) gitMarks.set(normalisePath(c.path), c.status);

  const [seenWorkspace, setSeenWorkspace] = useState(wsId);
  if (seenWorkspace !== wsId) {
    setSeenWorkspace(wsId);
    setSelection(null);
    setCreating(null);
    setTrashOpen(false);
    setExpanded({ '': expandedCache.get(wsId)?.[''] ?? true });
  }
  useEffect(() => {
    expandedCache.set(wsId, expanded);
  }, [wsId, expanded]);

  const toggle = (path: string) => {
    const key = normalisePath(path);
    const open = !expanded[key];
    setExpanded((x) => ({ ...x, [key]: open }));
    if (open && !tree.isLoaded(key)) void tree.load(key);
  };

  const mention = (entry: Entry) => {
    if (!targetTab) return;
    const text = `@${normalisePath(entry.path)}${entry.kind === 'directory' ? '/' : ''}`;
    window.dispatchEvent(
      new CustomEvent('terminal-chat-insert-prompt-text', { detail: { tabId: targetTab, text } }),
    );
  };

  const target = createTarget(selection);
  // A name typed into a dialog that was cancelled is not carried into the next one.
  const openCreate = (kind: 'file' | 'folder') => {
    setTyped('');
    setCreating(kind);
  };
  const submitCreate = async () => {
    const path = newItemPath(target, typed);
    if (!path || !creating) return;
    try {
      await tree.create(creating, path);
      setCreating(null);
      setTyped('');
      await tree.load(target);
    } catch (e) {
      tree.fail(e);
    }
  };

  const confirmTrash = async () => {
    if (!selection) return;
    const path = normalisePath(selection.path);
    try {
      await tree.trash(path);
      setSelection(null);
      setTrashOpen(false);
      await tree.load(parentOf(path));
    } catch (e) {
      tree.fail(e);
      setTrashOpen(false);
    }
  };

  const rootName = lastSegment(root) || workspace.name;
  const rootEntries = listings[''];

  // The open tree as rows, drawn as a window over them: a folder of thousands
  // of entries mounted whole made every frame and keystroke beside it slow.
  const rows: TreeRow[] = [];
  const addEntries = (entries: Entry[], depth: number) => {
    for (const entry of entries) {
      const key = normalisePath(entry.path);
      rows.push({ kind: 'entry', key, entry, depth });
      if (entry.kind !== 'directory' || expanded[key] !== true) continue;
      const children = listings[key];
      if (!children) {
        rows.push({ kind: 'status', key: `${key}:status`, folder: key, depth });
        continue;
      }
      addEntries(children, depth + 1);
      // A folder whose last page came back full ends with a row that lists its next page.
      if (tree.more[key])
        rows.push({ kind: 'more', key: `${key}:more`, folder: key, shown: children.length, depth });
    }
  };
  const showsRows = !error && expanded[''] !== false && rootEntries && rootEntries.length > 0;
  if (showsRows) {
    addEntries(rootEntries, 0);
    if (tree.more[''])
      rows.push({ kind: 'more', key: ':more', folder: '', shown: rootEntries.length, depth: -1 });
  }
  const heights = useMemo(() => new Array<number>(rows.length).fill(TREE_ROW_PX), [rows.length]);

  const renderRow = (index: number, place: CSSProperties): ReactNode => {
    const row = rows[index];
    if (row.kind === 'more')
      return (
        <div key={row.key} className="py-0.5 text-xs" style={{ ...place, paddingLeft: 34 + row.depth * 16 }}>
          <button
            type="button"
            className="text-blue-700 hover:underline disabled:opacity-50"
            disabled={Boolean(loading[row.folder])}
            onClick={() => void tree.loadMore(row.folder)}
          >
            显示更多（已显示 {row.shown} 项）
          </button>
        </div>
      );
    if (row.kind === 'status')
      return (
        <div
          key={row.key}
          className="py-0.5 text-xs text-gray-600"
          style={{ ...place, paddingLeft: 34 + row.depth * 16 }}
        >
          {loading[row.folder] ? 'Loading...' : 'No files loaded.'}
          <RemoteWaitStop workspace={workspace} waiting={Boolean(loading[row.folder])} />
        </div>
      );
    const { entry, key, depth } = row;
    return (
      <TreeEntryRow
        key={key}
        entry={entry}
        path={key}
        depth={depth}
        top={place.top as number}
        index={index}
        count={rows.length}
        open={entry.kind === 'directory' && expanded[key] === true}
        selected={Boolean(selection && normalisePath(selection.path) === key)}
        colour={GIT_COLOURS[gitMarks.get(key) ?? ''] ?? ''}
        targetTab={targetTab}
        onSelect={setSelection}
        onToggle={toggle}
        onMention={mention}
      />
    );
  };

  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  const selectedName = selection ? lastSegment(selection.path) : '';
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-panel-view="files">
      <div
        ref={pane}
        role="tree"
        aria-label="工作区文件"
        className="relative min-h-0 flex-1 overflow-auto py-1"
      >
        <div
          role="treeitem"
          aria-level={1}
          aria-expanded={expanded[''] !== false}
          aria-selected={selection?.path === '' ? true : false}
          tabIndex={0}
          className="flex items-center gap-1 px-1 py-0.5 text-xs font-semibold"
          onClick={() => setSelection({ path: '', kind: 'directory' })}
          onMouseDown={keepTextOnDoubleClick}
          onDoubleClick={() => setExpanded((x) => ({ ...x, '': x[''] === false }))}
        >
          {expanded[''] !== false ? (
            <ChevronDown size={12} aria-hidden="true" />
          ) : (
            <ChevronRight size={12} aria-hidden="true" />
          )}
          <FileIcon filePath={rootName} isFolder isOpen={expanded[''] !== false} />
          <span className="min-w-0 flex-1 truncate" title={root}>
            {rootName}
          </span>
          <span className="flex" onClick={stop} onMouseDown={keepTextOnDoubleClick} onDoubleClick={stop}>
            <TooltipButton tooltip="新建文件" onClick={() => openCreate('file')}>
              <FilePlus size={13} aria-hidden="true" />
            </TooltipButton>
            <TooltipButton tooltip="新建文件夹" onClick={() => openCreate('folder')}>
              <FolderPlus size={13} aria-hidden="true" />
            </TooltipButton>
            <TooltipButton tooltip="刷新文件列表" onClick={tree.refresh}>
              <RefreshCw size={13} aria-hidden="true" className={loading[''] ? 'animate-spin' : ''} />
            </TooltipButton>
            <TooltipButton
              tooltip="移到废纸篓"
              disabled={!selection || selection.path === ''}
              onClick={() => setTrashOpen(true)}
            >
              <Trash2 size={13} aria-hidden="true" />
            </TooltipButton>
          </span>
        </div>
        {error ? (
          <p role="alert" className="px-3 py-1 text-xs text-red-700">
            {error}
          </p>
        ) : loading[''] && !rootEntries?.length ? (
          <p className="px-3 py-1 text-xs text-gray-600">
            Loading workspace files...
            <RemoteWaitStop workspace={workspace} waiting={Boolean(loading[''])} />
          </p>
        ) : rootEntries && rootEntries.length === 0 ? (
          <p className="px-3 py-1 text-xs text-gray-600">No files found for this workspace.</p>
        ) : showsRows ? (
          <WindowedRows pane={pane} heights={heights} render={renderRow} />
        ) : null}
      </div>
      {creating && (
        <NewItemDialog
          kind={creating}
          where={target || root}
          name={typed}
          onName={setTyped}
          onCancel={() => setCreating(null)}
          onCreate={() => void submitCreate()}
        />
      )}
      {trashOpen && selection && (
        <TrashItemDialog
          name={selectedName}
          folder={selection.kind === 'directory'}
          onCancel={() => setTrashOpen(false)}
          onConfirm={() => void confirmTrash()}
        />
      )}
    </div>
  );
}
