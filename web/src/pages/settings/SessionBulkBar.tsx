import type { BulkKind } from './sessionCatalog';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

/** The selection's counts and what can be done to it: select all or none, archive, unarchive, delete. */
export function SessionBulkBar({
  project,
  selected,
  total,
  pageCount,
  canSelectAll,
  mutating,
  confirmDelete,
  onSelectAll,
  onSelectNone,
  onBulk,
}: {
  project: boolean;
  selected: number;
  total: number;
  pageCount: number;
  canSelectAll: boolean;
  mutating: boolean;
  confirmDelete: boolean;
  onSelectAll(): void;
  onSelectNone(): void;
  onBulk(kind: BulkKind): void;
}) {
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm">
      <span>已选 {selected} 条</span>
      {project && <span>筛选后共 {total} 条</span>}
      {project && <span>当前页 {pageCount} 条</span>}
      <span className="flex-1" />
      <button type="button" className={button} disabled={!canSelectAll} onClick={onSelectAll}>
        全选
      </button>
      <button type="button" className={button} disabled={selected === 0} onClick={onSelectNone}>
        取消全选
      </button>
      <button
        type="button"
        className={button}
        disabled={selected === 0 || mutating}
        onClick={() => onBulk('archive')}
      >
        归档已选
      </button>
      <button
        type="button"
        className={button}
        disabled={selected === 0 || mutating}
        onClick={() => onBulk('unarchive')}
      >
        取消归档
      </button>
      <button
        type="button"
        className={`${button} text-red-800`}
        disabled={selected === 0 || mutating}
        onClick={() => onBulk('delete')}
      >
        {confirmDelete ? `确认删除 ${selected} 条` : '删除已选'}
      </button>
      {confirmDelete && (
        <span className="text-xs text-gray-600" role="note">
          所选会话的命令行接口会话文件将移入回收站，可从回收站恢复。
        </span>
      )}
    </div>
  );
}
