/** The workflow editor's title with its save buttons. */
export function WorkflowEditorHeader({
  workflowId,
  busy,
  onBack,
  onSave,
}: {
  workflowId: string | undefined;
  busy: boolean;
  onBack(): void;
  onSave(run: boolean): void;
}) {
  return (
    <header className="flex items-center gap-2">
      <button
        type="button"
        title="返回工作流中心"
        aria-label="返回工作流中心"
        className="rounded border px-2"
        onClick={onBack}
      >
        ←
      </button>
      <div className="flex-1">
        <h1 className="text-lg font-semibold">
          {workflowId ? '编辑工作流画布' : '新建工作流'}
          {workflowId && <span className="ml-2 rounded border px-1 text-xs">{workflowId.slice(0, 8)}</span>}
        </h1>
        <p className="text-xs text-slate-600">拖拽节点排版，直接连出 success / fail 两条路由。</p>
      </div>
      <button
        type="button"
        title="保存当前工作流配置"
        disabled={busy}
        className="rounded border px-3 py-1 text-sm"
        onClick={() => onSave(false)}
      >
        保存配置
      </button>
      <button
        type="button"
        title="保存当前工作流并立即启动一次运行"
        disabled={busy}
        className="rounded border bg-sky-700 px-3 py-1 text-sm text-white"
        onClick={() => onSave(true)}
      >
        保存并运行
      </button>
    </header>
  );
}

/** The canvas's title and its buttons: each its text, what it does, and whether it is off. */
export function CanvasToolbar({ buttons }: { buttons: [string, () => void, boolean][] }) {
  return (
    <div className="flex items-center gap-2 border-b p-2">
      <div className="flex-1">
        <h2 className="text-sm font-semibold">Workflow Canvas</h2>
        <p className="text-xs text-slate-600">
          绿色连接 success，红色连接 fail。拖拽节点排版，点击节点后从右侧抽屉编辑属性。
        </p>
      </div>
      {buttons.map(([text, fn, disabled]) => (
        <button
          key={text}
          type="button"
          title={text}
          aria-label={text}
          disabled={disabled}
          className="rounded border px-2 py-1 text-xs"
          onClick={fn}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
