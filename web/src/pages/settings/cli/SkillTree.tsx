import { ChevronDown, ChevronRight, File, FileImage, FileText, Folder, FolderOpen } from 'lucide-react';
import type { TreeEntry, useFolderTree } from '../../../lib/services/externalTree';
import { fileKind, normalPath, type SkillItem } from './skillFiles';

type FolderTree = ReturnType<typeof useFolderTree>;
const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

interface NodeProps {
  tree: FolderTree;
  open: Set<string>;
  folders: Map<string | null, SkillItem>;
  selectedPath: string | null;
  onFolder(path: string): void;
  onFile(path: string): void;
}

function SkillNode({ entry, depth, ...props }: NodeProps & { entry: TreeEntry; depth: number }) {
  const { tree, open, folders, selectedPath, onFolder, onFile } = props;
  const isOpen = open.has(entry.path);
  const isSkill = entry.kind === 'dir' && folders.has(normalPath(entry.path));
  const kind = fileKind(entry.path);
  const Icon =
    entry.kind === 'dir'
      ? isOpen
        ? FolderOpen
        : Folder
      : kind === 'image'
        ? FileImage
        : kind === 'markdown'
          ? FileText
          : File;
  const children = tree.children[entry.path];
  return (
    <li>
      <button
        type="button"
        aria-expanded={entry.kind === 'dir' ? isOpen : undefined}
        aria-current={selectedPath === entry.path ? 'true' : undefined}
        data-skill-node={entry.path}
        className={`flex w-full items-center gap-1 py-0.5 pr-2 text-left text-sm hover:bg-gray-100 ${selectedPath === entry.path ? 'bg-blue-50' : ''}`}
        style={{ paddingLeft: 12 + 18 * depth }}
        onClick={() => (entry.kind === 'dir' ? onFolder(entry.path) : onFile(entry.path))}
      >
        {entry.kind === 'dir' ? (
          isOpen ? (
            <ChevronDown size={12} aria-hidden />
          ) : (
            <ChevronRight size={12} aria-hidden />
          )
        ) : (
          <span className="w-3" />
        )}
        <Icon size={14} aria-hidden />
        <span className="truncate">{entry.name}</span>
        {isSkill && <span className="ml-1 rounded bg-purple-100 px-1 text-xs text-purple-900">组件</span>}
      </button>
      {entry.kind === 'dir' && isOpen && (
        <>
          {tree.loadingFolders.has(entry.path) && (
            <p className="text-xs text-gray-600" style={{ paddingLeft: 32 + 18 * depth }}>
              加载中...
            </p>
          )}
          {tree.folderErrors[entry.path] && (
            <p className="text-xs text-red-700" style={{ paddingLeft: 32 + 18 * depth }}>
              {tree.folderErrors[entry.path]}
            </p>
          )}
          {children && (
            <ul>
              {children.map((c) => (
                <SkillNode key={c.path} entry={c} depth={depth + 1} {...props} />
              ))}
            </ul>
          )}
        </>
      )}
    </li>
  );
}

/** The skills folder of one CLI as a tree, folders opened as they are clicked. */
export function SkillTree({
  root,
  loading,
  width,
  onCollapse,
  ...props
}: NodeProps & { root: string | null; loading: boolean; width: number; onCollapse(): void }) {
  const { tree } = props;
  const rootChildren = root ? tree.children[root] : undefined;
  return (
    <div className="shrink-0 overflow-auto border-r p-2" style={{ width }}>
      <div className="flex items-start gap-2">
        <div className="flex-1">
          <h2 className="font-medium">技能树</h2>
          <p className="text-xs text-gray-600">目录浏览、文件预览与技能入口识别</p>
        </div>
        <button type="button" className={button} onClick={onCollapse}>
          收起技能树
        </button>
      </div>
      <p className="my-1 font-mono text-xs break-all text-gray-700">{root ?? '未指定技能目录'}</p>
      {!root ? (
        <p className="text-sm">未找到该引擎的全局技能根目录。</p>
      ) : rootChildren && rootChildren.length > 0 ? (
        <ul>
          {rootChildren.map((c) => (
            <SkillNode key={c.path} entry={c} depth={0} {...props} />
          ))}
        </ul>
      ) : !loading && !tree.loadingFolders.has(root) ? (
        <p className="text-sm">{tree.folderErrors[root] ?? '当前目录下没有可浏览的技能文件。'}</p>
      ) : (
        <p className="text-xs">加载中...</p>
      )}
    </div>
  );
}
