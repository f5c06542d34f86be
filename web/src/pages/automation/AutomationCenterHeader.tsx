/** The automation center's title with its refresh and new-job buttons. */
export function AutomationCenterHeader({ onRefresh, onCreate }: { onRefresh(): void; onCreate(): void }) {
  return (
    <header className="flex items-center gap-2">
      <div className="flex-1">
        <h1 className="text-lg font-semibold">自动化任务</h1>
        <p className="text-xs text-slate-600">左侧选择任务，右侧直接查看最近一次运行的概览与执行日志。</p>
      </div>
      <button
        type="button"
        title="刷新状态"
        aria-label="刷新状态"
        onClick={onRefresh}
        className="rounded border px-2 py-1"
      >
        ↻
      </button>
      <button
        type="button"
        title="新建任务"
        aria-label="新建任务"
        onClick={onCreate}
        className="rounded border bg-sky-700 px-3 py-1 text-sm text-white"
      >
        新建任务
      </button>
    </header>
  );
}
