import { useEffect, useRef } from 'react';

export interface WorkspaceRenameDialogProps {
  defaultName: string;
  value: string;
  onChange(value: string): void;
  onSave(): void;
  onClose(): void;
}

/** The modal that edits a workspace's custom name; it takes the focus and gives it back on closing. */
export function WorkspaceRenameDialog({
  defaultName,
  value,
  onChange,
  onSave,
  onClose,
}: WorkspaceRenameDialogProps) {
  const field = useRef<HTMLInputElement>(null);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  }, [onClose]);

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    field.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close.current();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      if (previous?.isConnected) previous.focus();
    };
  }, []);

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40"
      data-rename-overlay=""
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="workspace-rename-title"
        className="w-[360px] rounded-lg bg-white p-4 shadow-xl"
      >
        <div className="mb-3 flex items-center justify-between">
          <h2 id="workspace-rename-title" className="text-sm font-semibold">
            重命名工作区
          </h2>
          <button
            type="button"
            aria-label="关闭重命名对话框"
            className="rounded px-1 text-[var(--color-secondary)] hover:bg-gray-100"
            onClick={onClose}
          >
            ×
          </button>
        </div>
        <label className="mb-1 block text-xs text-[var(--color-secondary)]" htmlFor="workspace-rename-field">
          工作区名称
        </label>
        <input
          id="workspace-rename-field"
          ref={field}
          className="w-full rounded border border-[var(--color-border)] px-2 py-1 text-sm"
          value={value}
          placeholder={defaultName}
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              onSave();
            }
          }}
        />
        <p className="mt-2 text-xs text-[var(--color-secondary)]">
          留空会恢复默认名称。默认名称：{defaultName}
        </p>
        <div className="mt-4 flex justify-end gap-2">
          <button
            type="button"
            className="rounded border border-[var(--color-border)] px-3 py-1 text-sm"
            onClick={onClose}
          >
            取消
          </button>
          <button
            type="button"
            className="rounded bg-[var(--color-text)] px-3 py-1 text-sm text-white"
            onClick={onSave}
          >
            保存
          </button>
        </div>
      </div>
    </div>
  );
}
