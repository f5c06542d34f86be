import { RefreshCw } from 'lucide-react';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

/** The session management's lead line and its refresh button. */
export function SessionsLead({
  refreshing,
  disabled,
  onRefresh,
}: {
  refreshing: boolean;
  disabled: boolean;
  onRefresh(): void;
}) {
  return (
    <div className="flex items-start gap-2">
      <p className="flex-1 text-sm text-gray-600">
        按项目统一管理真实会话历史，支持分页读取、筛选、批量归档、取消归档与删除。
      </p>
      <button
        type="button"
        className={`${button} flex items-center gap-1`}
        disabled={disabled}
        onClick={onRefresh}
      >
        <RefreshCw size={14} aria-hidden className={refreshing ? 'animate-spin' : ''} />
        刷新会话
      </button>
    </div>
  );
}

/** A project without sessions of its own, with the way to the global archive. */
export function EmptyProject({ onGlobal }: { onGlobal(): void }) {
  return (
    <div className="rounded-xl border bg-white p-4 text-sm">
      <p className="font-medium">该项目暂无会话。</p>
      <p className="text-gray-700">
        这里显示的是当前项目 strict 命中的真实会话；为空不代表这台机器没有其他可见历史。
      </p>
      <button type="button" className={`${button} mt-2`} onClick={onGlobal}>
        查看全局归档
      </button>
    </div>
  );
}

/** What the session lists below leave out or could not read: a narrower filter, a page shorter
 * than the total, other owners, a remote workspace, fallback sources and errors. */
export function SessionNotes({
  project,
  filter,
  total,
  loaded,
  owners,
  activeTotal,
  remote,
  summaryLoading,
  summaryError,
  partialSources,
  strictPartial,
  strictError,
}: {
  project: boolean;
  /** The status filter's label, or null when it shows the active sessions. */
  filter: string | null;
  total: number;
  loaded: number;
  owners: number;
  activeTotal: number;
  remote: boolean;
  summaryLoading: boolean;
  summaryError: string | null;
  partialSources: readonly string[];
  strictPartial: string | null;
  strictError: string | null;
}) {
  const partialText = partialSources.length > 0 ? `当前结果包含降级来源：${partialSources.join(',')}` : null;
  const strictPartialText = strictPartial ? `当前结果包含降级来源：${strictPartial}` : null;
  return (
    <div className="space-y-1 text-xs text-gray-700">
      {project && filter !== null && (
        <p>当前筛选为“{filter}”；侧边栏默认只显示活跃且未归档的会话，所以数量可能更少。</p>
      )}
      {project && total > loaded && (
        <p>
          当前页只加载了 {loaded} 条，但这个筛选条件下的项目总量是 {total} 条。
        </p>
      )}
      {project && owners > 1 && (
        <p>
          默认 active projection 当前覆盖 {owners} 个 workspace，共 {activeTotal} 条活跃会话。
        </p>
      )}
      {remote && project && <p>远程 SSH 工作区当前只支持展示本机可见历史，结果可能为空。</p>}
      {summaryLoading && <p>正在同步共享项目投影...</p>}
      {summaryError && <p className="text-red-700">{summaryError}</p>}
      {partialText && <p>{partialText}</p>}
      {partialText && strictPartialText && strictPartialText !== partialText && <p>{strictPartialText}</p>}
      {strictError && <p className="text-red-700">{strictError}</p>}
    </div>
  );
}
