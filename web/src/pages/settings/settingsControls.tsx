import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

const fieldClass = 'w-full rounded border px-2 py-1 text-sm';

/** A labelled text field of a settings form. */
export function TextField({
  id,
  label,
  value,
  placeholder,
  type = 'text',
  onChange,
}: {
  id: string;
  label: string;
  value: string;
  placeholder?: string;
  type?: 'text' | 'password' | 'number';
  onChange(value: string): void;
}) {
  return (
    <div>
      <label htmlFor={id} className="block text-sm font-medium">
        {label}
      </label>
      <input
        id={id}
        type={type}
        autoComplete="off"
        className={fieldClass}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

/** A square button that shows only its icon; the label is its accessible name and tooltip. */
export function IconButton({
  label,
  title,
  onClick,
  children,
}: {
  label: string;
  title?: string;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="rounded border p-1 hover:bg-gray-100"
      title={title ?? label}
      aria-label={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/** "‹ page / pages ›", the arrows disabled at the ends. */
export function Pager({ page, pages, onPage }: { page: number; pages: number; onPage(page: number): void }) {
  const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
  return (
    <>
      <button
        type="button"
        aria-label="上一页"
        className={button}
        disabled={page <= 1}
        onClick={() => onPage(page - 1)}
      >
        ‹
      </button>
      <span>
        {page} / {pages}
      </span>
      <button
        type="button"
        aria-label="下一页"
        className={button}
        disabled={page >= pages}
        onClick={() => onPage(page + 1)}
      >
        ›
      </button>
    </>
  );
}

/** A modal dialog: it takes the focus, gives it back when it closes, and closes on Escape or a
 * click beside it unless `locked`. */
export function SettingsDialog({
  title,
  locked = false,
  onClose,
  children,
}: {
  title: string;
  locked?: boolean;
  onClose(): void;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  const isLocked = useRef(locked);
  useEffect(() => {
    close.current = onClose;
    isLocked.current = locked;
  });
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = box.current?.querySelector<HTMLElement>('input, textarea, select, button');
    (first ?? box.current)?.focus();
    return () => {
      if (previous?.isConnected) previous.focus();
    };
  }, []);
  const dismiss = () => {
    if (!isLocked.current) close.current();
  };
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40"
      onMouseDown={(e) => e.target === e.currentTarget && dismiss()}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        className="max-h-[90vh] w-[560px] space-y-3 overflow-auto rounded-xl bg-white p-5 shadow-xl"
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            dismiss();
          }
        }}
      >
        <div className="flex items-center">
          <h2 className="flex-1 font-semibold">{title}</h2>
          <button type="button" aria-label="关闭" className="px-1" onClick={dismiss}>
            ×
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}

export type Notice = { kind: 'success' | 'error'; text: string } | null;

/** A notice that clears itself `ms` after it was set. */
export function useTimedNotice(ms: number): [Notice, (next: Notice) => void] {
  const [notice, setNoticeValue] = useState<Notice>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const setNotice = useCallback(
    (next: Notice) => {
      setNoticeValue(next);
      if (timer.current) clearTimeout(timer.current);
      if (next) timer.current = setTimeout(() => setNoticeValue(null), ms);
    },
    [ms],
  );
  return [notice, setNotice];
}

export function NoticeLine({ notice }: { notice: Notice }) {
  if (!notice) return null;
  return (
    <p role="status" className={`text-sm ${notice.kind === 'error' ? 'text-red-700' : 'text-green-800'}`}>
      {notice.text}
    </p>
  );
}
