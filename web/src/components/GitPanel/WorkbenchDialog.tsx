import { useEffect, useId, useRef, type ReactNode } from 'react';

/** A modal box of the workbench: labelled, focused on open, closed by Escape or the backdrop. */
export function WorkbenchDialog({
  title,
  busy,
  onClose,
  children,
  wide = false,
}: {
  title: string;
  busy: boolean;
  onClose(): void;
  children: ReactNode;
  wide?: boolean;
}) {
  const id = useId();
  const box = useRef<HTMLDivElement>(null);
  // The field the user has to fill takes the focus, else the first one that can be typed into.
  useEffect(() => {
    const first =
      box.current?.querySelector<HTMLElement>('[data-initial-focus]') ??
      box.current?.querySelector<HTMLElement>(
        'input:not([disabled]):not([readonly]), select, button[data-confirm]',
      );
    (first ?? box.current)?.focus();
  }, []);
  return (
    <div
      className="fixed inset-0 z-[60] flex items-center justify-center bg-black/30"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !busy) onClose();
      }}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={id}
        tabIndex={-1}
        className={`max-h-[90vh] overflow-auto rounded-lg bg-white p-4 text-sm shadow-xl outline-none ${wide ? 'w-[760px]' : 'w-96'}`}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && !busy && !e.defaultPrevented) onClose();
        }}
      >
        <h2 id={id} className="text-base font-semibold">
          {title}
        </h2>
        <div className="mt-2 space-y-2">{children}</div>
      </div>
    </div>
  );
}

export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="block text-xs">
      <span className="text-gray-700">{label}</span>
      <div className="mt-0.5">{children}</div>
    </label>
  );
}

export const INPUT = 'w-full rounded border border-gray-300 px-2 py-1 text-sm disabled:bg-gray-50';
export const BUTTON = 'rounded px-3 py-1 text-sm hover:bg-gray-100 disabled:opacity-50';
export const PRIMARY = 'rounded bg-blue-600 px-3 py-1 text-sm text-white disabled:opacity-50';

/** A dialog's cancel and confirm buttons; the confirm button names what runs while it runs. */
export function DialogButtons({
  busy,
  confirm,
  running,
  disabled = false,
  disabledTitle,
  onCancel,
  onConfirm,
  onStop,
}: {
  busy: boolean;
  confirm: string;
  running: string;
  disabled?: boolean;
  disabledTitle?: string;
  onCancel(): void;
  onConfirm(): void;
  /** Given, the cancel stays live while busy and ends the running work. */
  onStop?(): void;
}) {
  const stoppable = busy && onStop !== undefined;
  return (
    <div className="flex justify-end gap-2 pt-2">
      <button
        type="button"
        className={BUTTON}
        disabled={busy && !stoppable}
        onClick={stoppable ? onStop : onCancel}
      >
        {stoppable ? '停止' : '取消'}
      </button>
      <button
        type="button"
        data-confirm=""
        className={PRIMARY}
        disabled={busy || disabled}
        title={disabled ? disabledTitle : undefined}
        onClick={onConfirm}
      >
        {busy ? running : confirm}
      </button>
    </div>
  );
}

/** The remote a dialog's operation goes to. */
export function RemoteField({
  remotes,
  value,
  disabled,
  onChange,
}: {
  remotes: string[];
  value: string;
  disabled: boolean;
  onChange(remote: string): void;
}) {
  return (
    <Field label="远端">
      <select className={INPUT} disabled={disabled} value={value} onChange={(e) => onChange(e.target.value)}>
        {remotes.map((r) => (
          <option key={r}>{r}</option>
        ))}
      </select>
    </Field>
  );
}
