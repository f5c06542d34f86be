// The rows of the workspace file tree, each of one height so the tree can be a window over them.
import { AtSign, ChevronDown, ChevronRight } from 'lucide-react';
import { memo } from 'react';
import type { TreeEntry } from '../../../lib/services/workspaceTree';
import { pageStore } from '../../../lib/store/store';
import { FileIcon } from '../../../components/FileIcon/FileIcon';
import { TooltipButton } from '../../../components/GitPanel/TooltipButton';
import { keepTextOnDoubleClick } from '../../../components/doubleClicks';

type Entry = TreeEntry;

export const TREE_ROW_PX = 22;

export /** One row of the open tree: an entry, a folder's next page, or a folder still loading. */
type TreeRow =
  | { kind: 'entry'; key: string; entry: Entry; depth: number }
  | { kind: 'more'; key: string; folder: string; shown: number; depth: number }
  | { kind: 'status'; key: string; folder: string; depth: number };

export // A row of the tree, kept while its props are: a window that scrolls mounts only the rows it
// brings into view.
const TreeEntryRow = memo(function TreeEntryRow({
  entry,
  path,
  depth,
  top,
  index,
  count,
  open,
  selected,
  colour,
  targetTab,
  onSelect,
  onToggle,
  onMention,
}: {
  entry: Entry;
  path: string;
  depth: number;
  top: number;
  index: number;
  count: number;
  open: boolean;
  selected: boolean;
  colour: string;
  targetTab: string | null;
  onSelect(selection: { path: string; kind: string }): void;
  onToggle(path: string): void;
  onMention(entry: Entry): void;
}) {
  const folder = entry.kind === 'directory';
  const activate = () => {
    if (folder) onToggle(path);
    else if (targetTab) pageStore.store.getState().openChatFilePreview(targetTab, path);
  };
  return (
    <div
      role="treeitem"
      aria-selected={selected}
      aria-expanded={folder ? open : undefined}
      aria-level={depth + 2}
      aria-posinset={index + 1}
      aria-setsize={count}
      tabIndex={0}
      data-tree-path={path}
      className={`group flex items-center gap-1 py-0.5 pr-1 text-xs ${selected ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
      style={{
        position: 'absolute',
        left: 0,
        right: 0,
        top,
        height: TREE_ROW_PX,
        paddingLeft: 12 + depth * 16,
      }}
      onClick={() => onSelect({ path, kind: entry.kind })}
      onMouseDown={keepTextOnDoubleClick}
      onDoubleClick={activate}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && e.key === 'Enter') activate();
      }}
    >
      {folder ? (
        open ? (
          <ChevronDown size={12} aria-hidden="true" />
        ) : (
          <ChevronRight size={12} aria-hidden="true" />
        )
      ) : (
        <span className="w-3" />
      )}
      <FileIcon filePath={path} isFolder={folder} isOpen={open} />
      <span className={`min-w-0 flex-1 truncate ${colour}`}>{entry.name}</span>
      {targetTab && (
        <span className="opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
          <TooltipButton
            tooltip={folder ? '添加 @ 文件夹到聊天输入框' : '添加 @ 文件到聊天输入框'}
            ariaLabel={`${folder ? 'Mention folder' : 'Mention file'} ${entry.name}`}
            onClick={() => onMention(entry)}
          >
            <AtSign size={12} aria-hidden="true" />
          </TooltipButton>
        </span>
      )}
    </div>
  );
});
