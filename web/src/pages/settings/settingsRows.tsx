import type { ReactNode } from 'react';

export const field = 'w-full rounded border px-2 py-1 text-sm';

/** One setting: its label and description on the left, its control on the right. */
export function Row({
  label,
  description,
  id,
  children,
}: {
  label: string;
  description: string;
  id?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-wrap items-start gap-4 border-b py-3 last:border-b-0">
      <div className="min-w-[240px] flex-1">
        {id ? (
          <label htmlFor={id} className="font-medium">
            {label}
          </label>
        ) : (
          <p className="font-medium">{label}</p>
        )}
        <p className="text-xs text-gray-600">{description}</p>
      </div>
      <div className="min-w-[280px] flex-1">{children}</div>
    </div>
  );
}

export function Switch({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(next: boolean): void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-label={label}
      aria-checked={checked}
      disabled={disabled}
      className={`relative h-6 w-11 rounded-full transition disabled:opacity-50 ${checked ? 'bg-blue-600' : 'bg-gray-300'}`}
      onClick={() => onChange(!checked)}
    >
      <span
        className={`absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition ${checked ? 'left-[22px]' : 'left-0.5'}`}
      />
    </button>
  );
}

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="rounded-xl border bg-white px-4">
      <h2 className="border-b py-2 font-semibold">{title}</h2>
      {children}
    </section>
  );
}
