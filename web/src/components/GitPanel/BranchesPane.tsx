import { ChevronDown, ChevronRight, GitMerge, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import type { BranchFacts, BranchItem } from '../../lib/store/git/workbenchTypes';
import { toggled } from '../../lib/toggled';
import { FileIcon } from '../FileIcon/FileIcon';
import { TooltipButton } from './TooltipButton';
import { localBranchTree, remoteBranchTree, type BranchGroup } from './workbenchModel';

export type BranchDialogKind = 'create' | 'rename' | 'delete' | 'merge';

interface TreeProps {
  groups: BranchGroup[];
  expanded: Set<string>;
  onToggle(key: string): void;
  selected: string | null;
  onSelect(name: string): void;
}

function BranchTree({
  groups,
  expanded,
  onToggle,
  selected,
  onSelect,
  depth = 0,
}: TreeProps & { depth?: number }) {
  return (
    <>
      {groups.map((g) => {
        const open = expanded.has(g.key);
        return (
          <div key={g.key}>
            <button
              type="button"
              aria-label={`切换 ${g.label}`}
              aria-expanded={open}
              className="flex w-full items-center gap-1 px-1 py-0.5 text-left text-xs hover:bg-gray-50"
              style={{ paddingLeft: 4 + depth * 10 }}
              onClick={() => onToggle(g.key)}
            >
              {open ? (
                <ChevronDown size={11} aria-hidden="true" />
              ) : (
                <ChevronRight size={11} aria-hidden="true" />
              )}
              <FileIcon filePath={g.label} isFolder isOpen={open} />
              <span className="truncate">{g.label}</span>
            </button>
            {open && (
              <>
                <BranchTree
                  groups={g.groups}
                  expanded={expanded}
                  onToggle={onToggle}
                  selected={selected}
                  onSelect={onSelect}
                  depth={depth + 1}
                />
                {g.branches.map(({ item, label }) => (
                  <button
                    key={item.name}
                    type="button"
                    aria-current={selected === item.name ? 'true' : undefined}
                    data-branch={item.name}
                    className={`flex w-full items-center gap-1 py-0.5 text-left text-xs ${selected === item.name ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
                    style={{ paddingLeft: 18 + (depth + 1) * 10 }}
                    onClick={() => onSelect(item.name)}
                  >
                    <span className="truncate">{label}</span>
                    {item.isCurrent && (
                      <span className="rounded bg-green-100 px-1 text-[10px] text-green-800">当前</span>
                    )}
                    {item.ahead > 0 && <span className="text-[10px]">↑{item.ahead}</span>}
                    {item.behind > 0 && <span className="text-[10px]">↓{item.behind}</span>}
                  </button>
                ))}
              </>
            )}
          </div>
        );
      })}
    </>
  );
}

function BranchSection({
  title,
  toggleLabel,
  empty,
  open,
  onOpen,
  ...tree
}: TreeProps & {
  title: string;
  toggleLabel: string;
  empty: string;
  open: boolean;
  onOpen(open: boolean): void;
}) {
  return (
    <>
      <button
        type="button"
        aria-label={toggleLabel}
        aria-expanded={open}
        className="mt-1 flex w-full items-center gap-1 font-semibold"
        onClick={() => onOpen(!open)}
      >
        {open ? <ChevronDown size={11} aria-hidden="true" /> : <ChevronRight size={11} aria-hidden="true" />}
        {title}
      </button>
      {open && (tree.groups.length ? <BranchTree {...tree} /> : <p className="text-gray-600">{empty}</p>)}
    </>
  );
}

/** The groups that hold a branch, so that it shows when the trees are drawn anew. */
function groupsAround(item: BranchItem): string[] {
  const segs = item.name.split('/');
  const keys: string[] = [];
  if (item.isRemote) {
    const r = item.remote ?? segs[0];
    const rest = segs[0] === r ? segs.slice(1) : segs;
    for (let i = 1; i < rest.length; i++) keys.push(`remote:${r}/${rest.slice(0, i).join('/')}`);
  } else for (let i = 1; i < segs.length; i++) keys.push(`local:${segs.slice(0, i).join('/')}`);
  return keys;
}

export interface BranchesPaneProps {
  branches: BranchFacts | null;
  loading: boolean;
  error: string | null | undefined;
  selected: string | null;
  onSelect(name: string): void;
  onOpenDialog(kind: BranchDialogKind): void;
}

/** The local and remote branches as folder trees, their filter and the branch operations. */
export function BranchesPane({
  branches,
  loading,
  error,
  selected,
  onSelect,
  onOpenDialog,
}: BranchesPaneProps) {
  const [filterText, setFilterText] = useState('');
  const [localOpen, setLocalOpen] = useState(true);
  const [remoteOpen, setRemoteOpen] = useState(true);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const local = useMemo(() => branches?.local ?? [], [branches]);
  const remote = useMemo(() => branches?.remote ?? [], [branches]);
  const current = branches?.current ?? null;
  const filter = filterText.trim().toLowerCase();
  const localTree = useMemo(
    () => localBranchTree(local.filter((b) => b.name.toLowerCase().includes(filter))),
    [local, filter],
  );
  const remoteTree = useMemo(
    () => remoteBranchTree(remote.filter((b) => b.name.toLowerCase().includes(filter))),
    [remote, filter],
  );
  const [seenTrees, setSeenTrees] = useState<[BranchGroup[], BranchGroup[]] | null>(null);
  if (!seenTrees || seenTrees[0] !== localTree || seenTrees[1] !== remoteTree) {
    setSeenTrees([localTree, remoteTree]);
    const next = new Set(expanded);
    for (const g of [...localTree, ...remoteTree]) next.add(g.key);
    const item = selected ? [...local, ...remote].find((b) => b.name === selected) : undefined;
    if (item) for (const key of groupsAround(item)) next.add(key);
    setExpanded(next);
  }
  const selectedItem = local.find((b) => b.name === selected);
  const tree = {
    expanded,
    onToggle: (k: string) => setExpanded((s) => toggled(s, k)),
    selected,
    onSelect,
  };

  return (
    <section aria-label="分支" className="min-h-0 overflow-auto p-2 text-xs">
      <div className="flex items-center gap-1">
        <h3 className="font-semibold">分支</h3>
        <div role="group" aria-label="分支操作" className="ml-auto flex gap-0.5">
          <TooltipButton tooltip="新建分支" onClick={() => onOpenDialog('create')}>
            <span aria-hidden="true">＋</span>
          </TooltipButton>
          <TooltipButton tooltip="重命名分支" disabled={!selectedItem} onClick={() => onOpenDialog('rename')}>
            <span aria-hidden="true">✎</span>
          </TooltipButton>
          <TooltipButton tooltip="删除分支" disabled={!selectedItem} onClick={() => onOpenDialog('delete')}>
            <X size={12} aria-hidden="true" />
          </TooltipButton>
          <TooltipButton
            tooltip="合并分支"
            disabled={!selectedItem || selectedItem.isCurrent || !current}
            onClick={() => onOpenDialog('merge')}
          >
            <GitMerge size={12} aria-hidden="true" />
          </TooltipButton>
        </div>
      </div>
      <input
        aria-label="搜索分支"
        placeholder="搜索分支"
        className="mt-1 w-full rounded border border-gray-300 px-2 py-0.5"
        value={filterText}
        onChange={(e) => setFilterText(e.target.value)}
      />
      {error && <p className="mt-1 text-red-700">{error}</p>}
      {loading ? (
        <p className="mt-1 text-gray-600">正在加载分支…</p>
      ) : (
        <>
          <p className="mt-1 text-gray-600">全部分支</p>
          <BranchSection
            title="本地"
            toggleLabel="切换本地分支"
            empty="未找到本地分支。"
            open={localOpen}
            onOpen={setLocalOpen}
            groups={localTree}
            {...tree}
          />
          <BranchSection
            title="远程"
            toggleLabel="切换远程分支"
            empty="未找到远程分支。"
            open={remoteOpen}
            onOpen={setRemoteOpen}
            groups={remoteTree}
            {...tree}
          />
        </>
      )}
    </section>
  );
}
