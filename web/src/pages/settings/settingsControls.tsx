import type { ReactNode } from 'react';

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
