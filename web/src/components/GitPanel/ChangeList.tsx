import { ChevronDown, ChevronRight, Minus, Plus, Undo2 } from 'lucide-react';
import { memo, useMemo, type CSSProperties, type ReactNode } from 'react';
import type { GitFileStatus } from '../../lib/bridge/contract.gen';
import { FileIcon } from '../FileIcon/FileIcon';
import { splitFileName, statusMark } from './diffParse';
import { TooltipButton } from './TooltipButton';
import { keepTextOnDoubleClick } from '../doubleClicks';
import { WindowedRows } from '../WindowedRows';

export type { GitFileStatus };

export type SectionKind = 'staged' | 'unstaged';

export const fileKey = (f: { path: string; previousPath?: string | null }) =>
  `${f.previousPath ?? ''}::${f.path}`;

export interface FolderNode {
  name: string;
  key: string;
  folders: FolderNode[];
  files: GitFileStatus[];
}

/** Files grouped into folders by path segment: subfolders in the order first met, files in list order. */
export function buildFolderTree(files: GitFileStatus[], keyPrefix: string): FolderNode {
  const root: FolderNode = { name: '', key: keyPrefix, folders: [], files: [] };
  for (const file of files) {
    const segments = file.path.split('/').filter(Boolean);
    let node = root;
    for (const segment of segments.slice(0, -1)) {
      let next = node.folders.find((f) => f.name === segment);
      if (!next) {
        next = { name: segment, key: `${node.key}/${segment}`, folders: [], files: [] };
        node.folders.push(next);
      }
      node = next;
    }
    node.files.push(file);
  }
  return root;
}

export interface ChangeRowActions {
  onOpen(file: GitFileStatus): void;
  onStage?(file: GitFileStatus): void;
  onUnstage?(file: GitFileStatus): void;
  onDiscard?(file: GitFileStatus): void;
}

// Kept while its props are: a window that scrolls mounts only the rows it brings into view.
const ChangeRow = memo(function ChangeRow({
  file,
  section,
  active,
  depth,
  showFolder,
  actions,
}: {
  file: GitFileStatus;
  section: SectionKind;
  active: boolean;
  depth: number;
  showFolder: boolean;
  actions: ChangeRowActions;
}) {
  const { base, extension } = splitFileName(file.path);
  const folder = file.path.split('/').slice(0, -1).join('/');
  const open = () => actions.onOpen(file);
  return (
    <div
      data-change-row={file.path}
      data-section={section}
      className={`group flex items-center gap-1.5 rounded px-1 py-0.5 text-xs ${active ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
      style={{ paddingLeft: 4 + depth * 10 }}
    >
      <button
        type="button"
        aria-label={`${file.path} ${statusMark(file.status)}`}
        aria-current={active ? 'true' : undefined}
        className="flex min-w-0 flex-1 items-center gap-1.5 text-left"
        onClick={open}
        onMouseDown={keepTextOnDoubleClick}
        onDoubleClick={open}
      >
        <span className="w-6 shrink-0 font-mono text-gray-600">{statusMark(file.status)}</span>
        <FileIcon filePath={file.path} />
        <span className="min-w-0 flex-1 truncate">
          <span>{base}</span>
          {extension && <span className="text-gray-600">.{extension}</span>}
          {showFolder && folder && <span className="block truncate text-[11px] text-gray-600">{folder}</span>}
        </span>
        <span className="shrink-0 text-[11px]">
          <span className="text-green-700">+{file.additions}</span>/
          <span className="text-red-700">-{file.deletions}</span>
        </span>
      </button>
      <div
        role="group"
        aria-label="File actions"
        className="flex shrink-0 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100"
        onClick={(e) => e.stopPropagation()}
        onMouseDown={keepTextOnDoubleClick}
        onDoubleClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => e.stopPropagation()}
      >
        {section === 'unstaged' ? (
          <>
            <TooltipButton tooltip="Stage file" onClick={() => actions.onStage?.(file)}>
              <Plus size={12} aria-hidden="true" />
            </TooltipButton>
            <TooltipButton tooltip="Discard changes" onClick={() => actions.onDiscard?.(file)}>
              <Undo2 size={12} aria-hidden="true" />
            </TooltipButton>
          </>
        ) : (
          <TooltipButton tooltip="Unstage file" onClick={() => actions.onUnstage?.(file)}>
            <Minus size={12} aria-hidden="true" />
          </TooltipButton>
        )}
      </div>
    </div>
  );
});

function FolderRow({
  label,
  depth,
  collapsed,
  onToggle,
}: {
  label: string;
  depth: number;
  collapsed: boolean;
  onToggle(): void;
}) {
  return (
    <button
      type="button"
      aria-expanded={!collapsed}
      className="flex w-full items-center gap-1 rounded px-1 py-0.5 text-left text-xs hover:bg-gray-50"
      style={{ paddingLeft: 4 + depth * 10 }}
      onClick={onToggle}
    >
      {collapsed ? (
        <ChevronRight size={12} aria-hidden="true" />
      ) : (
        <ChevronDown size={12} aria-hidden="true" />
      )}
      <FileIcon filePath={label} isFolder isOpen={!collapsed} />
      <span className="truncate">{label}</span>
    </button>
  );
}

/** One row of a section: a folder of the tree, or a changed file. */
type ChangeListRow =
  | { type: 'folder'; key: string; label: string; depth: number }
  | { type: 'file'; file: GitFileStatus; depth: number; showFolder: boolean };

// Each row's height, so a section can be a window over its rows.
export const CHANGE_ROW_PX = 24;
const CHANGE_ROW_WITH_FOLDER_PX = 40;
const hasFolder = (f: GitFileStatus) => f.path.includes('/');

function rowHeight(row: ChangeListRow) {
  return row.type === 'file' && row.showFolder && hasFolder(row.file)
    ? CHANGE_ROW_WITH_FOLDER_PX
    : CHANGE_ROW_PX;
}

function SectionRows({
  rows,
  render,
}: {
  rows: ChangeListRow[];
  render(row: ChangeListRow, place: CSSProperties): ReactNode;
}) {
  const heights = useMemo(() => rows.map(rowHeight), [rows]);
  return <WindowedRows heights={heights} render={(i, place) => render(rows[i], place)} />;
}

export interface ChangeSectionsProps extends ChangeRowActions {
  staged: GitFileStatus[];
  unstaged: GitFileStatus[];
  view: 'flat' | 'tree';
  rootName: string;
  activeKey: string | null;
  collapsedFolders: Set<string>;
  onToggleFolder(key: string): void;
  onStageAll(): void;
  onUnstageAll(): void;
  onDiscardAll(): void;
}

/** The "Staged" and "Unstaged" sections, as a flat list or a folder tree. */
export function ChangeSections(props: ChangeSectionsProps) {
  const { staged, unstaged, view, rootName, activeKey, collapsedFolders, onToggleFolder } = props;

  // A section's rows as data, drawn as a window over them: ten thousand new
  // files mounted whole made every frame and keystroke beside them slow.
  const treeRows = (node: FolderNode, depth: number, out: ChangeListRow[]) => {
    for (const folder of node.folders) {
      out.push({ type: 'folder', key: folder.key, label: folder.name, depth });
      if (!collapsedFolders.has(folder.key)) treeRows(folder, depth + 1, out);
    }
    for (const file of node.files) out.push({ type: 'file', file, depth, showFolder: false });
    return out;
  };

  const renderRow = (row: ChangeListRow, section: SectionKind, place: CSSProperties) =>
    row.type === 'folder' ? (
      <div key={row.key} style={place}>
        <FolderRow
          label={row.label}
          depth={row.depth}
          collapsed={collapsedFolders.has(row.key)}
          onToggle={() => onToggleFolder(row.key)}
        />
      </div>
    ) : (
      <div key={`${section}:${fileKey(row.file)}`} style={place}>
        <ChangeRow
          file={row.file}
          section={section}
          active={activeKey === fileKey(row.file)}
          depth={row.depth}
          showFolder={row.showFolder}
          actions={props}
        />
      </div>
    );

  const section = (kind: SectionKind, files: GitFileStatus[]) => {
    if (files.length === 0) return null;
    const title = kind === 'staged' ? 'Staged' : 'Unstaged';
    const rootKey = `${kind}:`;
    const rootCollapsed = collapsedFolders.has(rootKey);
    const tree = view === 'tree' ? buildFolderTree(files, rootKey) : null;
    const showRootLabel = kind === 'unstaged' && (view === 'tree' || staged.length === 0);
    return (
      <section aria-label={title} data-git-section={kind} className="mt-2">
        <header className="flex items-center gap-1.5 px-1 text-xs font-semibold text-gray-700">
          {kind === 'unstaged' && view === 'tree' ? (
            <FolderRow
              label={rootName}
              depth={0}
              collapsed={rootCollapsed}
              onToggle={() => onToggleFolder(rootKey)}
            />
          ) : (
            <>
              <span>{title}</span>
              {showRootLabel && (
                <span className="flex items-center gap-1 font-normal text-gray-600">
                  <FileIcon filePath={rootName} isFolder />
                  {rootName}
                </span>
              )}
            </>
          )}
          <span className="rounded-full bg-gray-100 px-1.5 text-[11px]">{files.length}</span>
          <div role="group" aria-label={`${title} actions`} className="ml-auto flex gap-1">
            {kind === 'unstaged' ? (
              <>
                <TooltipButton tooltip="Stage all" onClick={props.onStageAll}>
                  <Plus size={12} aria-hidden="true" />
                </TooltipButton>
                <TooltipButton tooltip="Discard all" onClick={props.onDiscardAll}>
                  <Undo2 size={12} aria-hidden="true" />
                </TooltipButton>
              </>
            ) : (
              <TooltipButton tooltip="Unstage all" onClick={props.onUnstageAll}>
                <Minus size={12} aria-hidden="true" />
              </TooltipButton>
            )}
          </div>
        </header>
        <SectionRows
          rows={
            tree
              ? [
                  ...(kind === 'staged'
                    ? [{ type: 'folder', key: rootKey, label: rootName, depth: 0 } as const]
                    : []),
                  ...(rootCollapsed ? [] : treeRows(tree, 1, [])),
                ]
              : files.map((file) => ({ type: 'file', file, depth: 0, showFolder: true }) as const)
          }
          render={(row, place) => renderRow(row, kind, place)}
        />
      </section>
    );
  };

  return (
    <>
      {section('staged', staged)}
      {section('unstaged', unstaged)}
    </>
  );
}
