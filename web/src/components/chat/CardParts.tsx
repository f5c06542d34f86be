import { useState, type ReactNode } from 'react';
import { blockText } from '../../lib/chat/blocks';
import { shortPreview, type Tone } from './blockFormat';

// The small pieces every block card is made of.

const TONES: Record<Tone, string> = {
  success: 'bg-emerald-100 text-emerald-800',
  warning: 'bg-amber-100 text-amber-800',
  danger: 'bg-red-100 text-red-800',
  neutral: 'bg-gray-100 text-gray-700',
};

export function Pill({
  tone = 'neutral',
  children,
  title,
  keepCase = false,
}: {
  tone?: Tone;
  children: ReactNode;
  title?: string;
  /** For text a CLI gave (a tool's name may be the command it runs), shown as given. */
  keepCase?: boolean;
}) {
  return (
    <span
      title={title}
      className={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[10px] font-semibold ${keepCase ? '' : 'uppercase'} ${TONES[tone]}`}
    >
      {children}
    </span>
  );
}

export function Toggle({
  open,
  onClick,
  show,
  hide,
}: {
  open: boolean;
  onClick(): void;
  show: string;
  hide: string;
}) {
  return (
    <button
      type="button"
      aria-label={open ? hide : show}
      title={open ? hide : show}
      aria-expanded={open}
      onClick={onClick}
      className="mt-1 rounded-full border border-gray-300 px-2 text-xs"
    >
      {open ? '−' : '+'}
    </button>
  );
}

export function Card({
  tint = 'border-gray-200 bg-white',
  heading,
  children,
}: {
  tint?: string;
  heading: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className={`rounded-lg border p-3 ${tint}`}>
      <div className="mb-1 flex flex-wrap items-center gap-2 text-xs font-semibold text-gray-700">
        {heading}
      </div>
      {children}
    </div>
  );
}

export const str = blockText;

export function Folding({
  text,
  lines,
  chars,
  show,
  hide,
  className,
}: {
  text: string;
  lines: number;
  chars: number;
  show: string;
  hide: string;
  className: string;
}) {
  const [open, setOpen] = useState(false);
  const preview = shortPreview(text, lines, chars);
  return (
    <div>
      <div className={className}>{open || !preview.truncated ? text : preview.text}</div>
      {preview.truncated && <Toggle open={open} onClick={() => setOpen(!open)} show={show} hide={hide} />}
    </div>
  );
}

export function RoundButton({
  label,
  danger = false,
  onClick,
}: {
  label: string;
  danger?: boolean;
  onClick(): void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={`rounded-full px-3 py-1 text-xs text-white ${danger ? 'bg-red-600' : 'bg-slate-800'}`}
    >
      {label}
    </button>
  );
}
