import { useEffect, useRef, type ReactNode } from 'react';
import {
  logEntryCount,
  logText,
  statusLabel,
  statusTone,
  type RunMessage,
  type Tone,
} from './automationDisplay';

const TONE_CLASSES: Record<Tone | 'white', string> = {
  slate: 'bg-slate-100 text-slate-700 border-slate-300',
  indigo: 'bg-indigo-50 text-indigo-800 border-indigo-300',
  sky: 'bg-sky-50 text-sky-800 border-sky-300',
  amber: 'bg-amber-50 text-amber-900 border-amber-300',
  emerald: 'bg-emerald-50 text-emerald-800 border-emerald-300',
  rose: 'bg-rose-50 text-rose-800 border-rose-300',
  cyan: 'bg-cyan-50 text-cyan-800 border-cyan-300',
  orange: 'bg-orange-50 text-orange-900 border-orange-300',
  violet: 'bg-violet-50 text-violet-800 border-violet-300',
  white: 'bg-white text-slate-900 border-slate-200',
};

export const toneClass = (tone: Tone | 'white') => TONE_CLASSES[tone];

export function StatusBadge({ status }: { status: string | null | undefined }) {
  return (
    <span className={`rounded-full border px-2 py-0.5 text-xs ${toneClass(statusTone(status))}`}>
      {statusLabel(status)}
    </span>
  );
}

export function Chip({ children }: { children: ReactNode }) {
  return (
    <span className="rounded border border-slate-300 px-1.5 py-0.5 text-xs text-slate-700">{children}</span>
  );
}

export function ErrorBanner({ text, heading }: { text: string | null; heading?: string }) {
  if (!text) return null;
  return (
    <div role="alert" className="rounded border border-rose-300 bg-rose-50 p-2 text-sm text-rose-800">
      {heading && <strong className="block">{heading}</strong>}
      {text}
    </div>
  );
}

export function NoticeBanner({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div
      role="status"
      className="rounded border border-emerald-300 bg-emerald-50 p-2 text-sm text-emerald-800"
    >
      {text}
    </div>
  );
}

export function Switch({
  label,
  hint,
  checked,
  onChange,
}: {
  label: string;
  hint?: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label className="flex items-start gap-2 text-sm">
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        <span className="block font-medium">{label}</span>
        {hint && <span className="block text-xs text-slate-600">{hint}</span>}
      </span>
    </label>
  );
}

export function Section({
  title,
  description,
  children,
}: {
  title: string;
  description: string;
  children: ReactNode;
}) {
  return (
    <section aria-label={title} className="rounded border border-slate-200 bg-white p-3">
      <h2 className="text-base font-semibold">{title}</h2>
      <p className="mb-2 text-xs text-slate-600">{description}</p>
      {children}
    </section>
  );
}

export function LogPanel({
  messages,
  title = '执行日志',
  emptyText = '当前没有可展示的日志输出。',
  actions,
}: {
  messages: readonly RunMessage[];
  title?: string;
  emptyText?: string;
  actions?: ReactNode;
}) {
  const text = logText(messages);
  return (
    <section aria-label={title} className="rounded bg-slate-900 text-slate-100">
      <header className="flex items-center gap-2 border-b border-slate-700 px-3 py-2 text-xs">
        <span aria-hidden="true" className="flex gap-1">
          <span className="h-2 w-2 rounded-full bg-rose-400" />
          <span className="h-2 w-2 rounded-full bg-amber-400" />
          <span className="h-2 w-2 rounded-full bg-emerald-400" />
        </span>
        <h3 className="font-semibold uppercase">{title}</h3>
        <span className="flex-1" />
        {actions}
        <span>{logEntryCount(messages)} entries</span>
      </header>
      <pre className="max-h-[28rem] overflow-auto whitespace-pre-wrap break-words p-3 font-mono text-xs">
        {text || emptyText}
      </pre>
    </section>
  );
}

export function Dialog({
  title,
  closeLabel,
  onClose,
  children,
  actions,
}: {
  title: string;
  closeLabel: string;
  onClose: () => void;
  children: ReactNode;
  actions: ReactNode;
}) {
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/30">
      <FocusPanel
        role="dialog"
        modal
        label={title}
        focus="[data-autofocus]"
        className="w-[28rem] rounded bg-white p-4 shadow-lg"
        onEscape={onClose}
      >
        <div className="flex items-start justify-between">
          <h2 className="text-base font-semibold">{title}</h2>
          <button type="button" aria-label={closeLabel} title={closeLabel} onClick={onClose}>
            ×
          </button>
        </div>
        <div className="my-3 text-sm">{children}</div>
        <div className="flex justify-end gap-2">{actions}</div>
      </FocusPanel>
    </div>
  );
}

export function TextField({
  label,
  value,
  onChange,
  placeholder,
  rows,
  mono,
  required,
  hint,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  rows?: number;
  mono?: boolean;
  required?: boolean;
  hint?: string;
}) {
  const className = `w-full rounded border px-2 py-1 ${mono ? 'font-mono' : ''}`;
  return (
    <Field label={label} required={required} hint={hint}>
      {rows ? (
        <textarea
          className={className}
          rows={rows}
          placeholder={placeholder}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
      ) : (
        <input
          className={className}
          placeholder={placeholder}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
      )}
    </Field>
  );
}

export function Field({
  label,
  required,
  hint,
  children,
}: {
  label: string;
  required?: boolean;
  hint?: string;
  children: ReactNode;
}) {
  return (
    <label className="mb-2 block text-sm">
      <span className="font-medium">
        {label}
        {required && <span className="text-rose-600"> *</span>}
      </span>
      {hint && <span className="block text-xs text-slate-600">{hint}</span>}
      {children}
    </label>
  );
}

export function SelectField({
  label,
  value,
  options,
  onChange,
  note,
}: {
  label: string;
  value: string;
  options: readonly (readonly [string, string])[];
  onChange: (v: string) => void;
  note?: string;
}) {
  return (
    <label className="mb-2 block text-sm">
      {label}
      <select
        className="w-full rounded border px-2 py-1"
        value={value}
        onChange={(e) => onChange(e.target.value)}
      >
        {options.length === 0 && <option value="" />}
        {options.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
      {note && <span className="text-xs text-slate-600">{note}</span>}
    </label>
  );
}

export function ConfirmActions({
  onCancel,
  onConfirm,
  busy,
}: {
  onCancel: () => void;
  onConfirm: () => void;
  busy: boolean;
}) {
  return (
    <>
      <button type="button" data-autofocus className="rounded border px-3 py-1" onClick={onCancel}>
        取消
      </button>
      <button
        type="button"
        className="rounded border bg-rose-700 px-3 py-1 text-white"
        disabled={busy}
        onClick={onConfirm}
      >
        确认删除
      </button>
    </>
  );
}

/**
 * A dialog or drawer that takes the focus when it opens (the first element matching `focus`)
 * and gives it back to where it was when it closes.
 */
export function FocusPanel({
  role,
  modal,
  label,
  focus,
  className,
  onEscape,
  children,
}: {
  role: 'dialog' | 'complementary';
  modal?: boolean;
  label: string;
  focus: string;
  className: string;
  onEscape: () => void;
  children: ReactNode;
}) {
  const panel = useRef<HTMLDivElement>(null);
  const first = useRef(focus);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    panel.current?.querySelector<HTMLElement>(first.current)?.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, []);
  return (
    <div
      ref={panel}
      role={role}
      aria-modal={modal || undefined}
      aria-label={label}
      className={className}
      onKeyDown={(e) => {
        if (e.key === 'Escape') onEscape();
      }}
    >
      {children}
    </div>
  );
}
