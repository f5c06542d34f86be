import { ArrowDownUp, Download, RefreshCcw, RefreshCw, Upload, X } from 'lucide-react';
import { pageStore } from '../../lib/store/store';
import type { WorkspaceRecord } from '../../lib/store/records';
import type { RemoteKind } from './remoteDialogProps';
import { TooltipButton } from './TooltipButton';

export const CHIP_LABELS: Record<RemoteKind, string> = {
  pull: '拉取',
  push: '推送',
  sync: '同步',
  fetch: '获取',
};

export function CloseButton() {
  return (
    <TooltipButton tooltip="Close Git drawer" onClick={() => pageStore.store.getState().closeGitWorkbench()}>
      <X size={16} aria-hidden="true" />
    </TooltipButton>
  );
}

export interface WorkbenchHeaderProps {
  root: string;
  workspaceId: string;
  offered: WorkspaceRecord[];
  onChoose(id: string): void;
  branchLabel: string;
  stats: { files: number; additions: number; deletions: number };
  /** The commit count, or null while the first history page loads. */
  commitCount: number | null;
  chipsEnabled: boolean;
  /** Which chip's operation runs. */
  running: Partial<Record<RemoteKind | 'refresh', boolean>>;
  onRemote(kind: RemoteKind): void;
  onRefresh(): void;
}

/** The workbench's title bar: the workspace, HEAD, the worktree's state and the remote operations. */
export function WorkbenchHeader(props: WorkbenchHeaderProps) {
  const { stats, offered } = props;
  const chip = (kind: RemoteKind | 'refresh', tooltip: string, Icon: typeof Upload, onClick: () => void) => {
    const label = kind === 'refresh' ? '刷新' : CHIP_LABELS[kind];
    return (
      <TooltipButton
        tooltip={tooltip}
        ariaLabel={label}
        disabled={!props.chipsEnabled}
        className="flex items-center gap-1 rounded-full border border-gray-300 px-2.5 py-0.5 text-xs hover:bg-gray-50 disabled:opacity-50"
        onClick={onClick}
      >
        <Icon size={12} aria-hidden="true" className={props.running[kind] ? 'animate-spin' : ''} />
        <span aria-hidden="true">{label}</span>
      </TooltipButton>
    );
  };
  return (
    <div className="flex flex-wrap items-center gap-2 border-b border-gray-200 px-3 py-2 text-xs">
      <h2 className="text-base font-semibold">Git</h2>
      <select
        aria-label="选择 Git 工作区"
        title={props.root}
        disabled={offered.length === 0}
        className="rounded border border-gray-300 px-1 py-0.5"
        value={props.workspaceId}
        onChange={(e) => props.onChoose(e.target.value)}
      >
        {offered.map((w) => (
          <option key={w.id} value={w.id}>
            {w.name}
          </option>
        ))}
      </select>
      <span className="rounded bg-gray-100 px-1.5 font-mono">HEAD {props.branchLabel}</span>
      <span data-worktree-state="">
        {stats.files > 0 ? `${stats.files}个文件已更改` : '工作区干净'}
        {stats.files > 0 && (
          <>
            {' '}
            <span className="text-green-700">+{stats.additions}</span>/
            <span className="text-red-700">-{stats.deletions}</span>
          </>
        )}
      </span>
      <span data-commit-count="">
        {props.commitCount === null ? '加载提交中...' : `${props.commitCount} 个提交`}
      </span>
      <span className="ml-auto flex items-center gap-1">
        {chip('pull', '拉取远端变更', Download, () => props.onRemote('pull'))}
        {chip('push', '推送本地提交', Upload, () => props.onRemote('push'))}
        {chip('sync', '同步当前分支', ArrowDownUp, () => props.onRemote('sync'))}
        {chip('fetch', '获取远端更新', RefreshCcw, () => props.onRemote('fetch'))}
        {chip('refresh', '刷新 Git 面板', RefreshCw, props.onRefresh)}
        <CloseButton />
      </span>
    </div>
  );
}
