import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { Check, ChevronDown } from 'lucide-react';

export interface SelectItem<T extends string> {
  value: T;
  label: string;
  icon?: ReactNode;
  group?: string;
}

export interface SelectControlProps<T extends string> {
  value: T;
  items: SelectItem<T>[];
  onChange(value: T): void;
  label: string;
  size?: 'default' | 'sm';
  placement?: 'below' | 'above';
  disabled?: boolean;
  /** Shown on the trigger instead of the chosen item's label. */
  display?: ReactNode;
  className?: string;
}

/** The page's select control: a trigger and a listbox with arrow keys, Enter, Escape and type-ahead. */
export function SelectControl<T extends string>({
  value,
  items,
  onChange,
  label,
  size = 'default',
  placement = 'below',
  disabled = false,
  display,
  className = '',
}: SelectControlProps<T>) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const trigger = useRef<HTMLButtonElement>(null);
  const listbox = useRef<HTMLUListElement>(null);
  const typed = useRef({ text: '', at: 0 });
  const id = useId();
  const chosen = items.find((i) => i.value === value);

  const openList = () => {
    setActive(
      Math.max(
        0,
        items.findIndex((i) => i.value === value),
      ),
    );
    setOpen(true);
  };
  const close = (focusTrigger = true) => {
    setOpen(false);
    if (focusTrigger) trigger.current?.focus();
  };
  const choose = (index: number) => {
    const item = items[index];
    close();
    if (item && item.value !== value) onChange(item.value);
  };

  useEffect(() => {
    if (!open) return;
    listbox.current?.focus();
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!listbox.current?.contains(t) && !trigger.current?.contains(t)) close(false);
    };
    window.addEventListener('mousedown', onDown);
    return () => window.removeEventListener('mousedown', onDown);
  }, [open]);

  useEffect(() => {
    if (open)
      listbox.current?.querySelector(`[data-index="${active}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [open, active]);

  const onListKey = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown') setActive((a) => Math.min(items.length - 1, a + 1));
    else if (e.key === 'ArrowUp') setActive((a) => Math.max(0, a - 1));
    else if (e.key === 'Home') setActive(0);
    else if (e.key === 'End') setActive(items.length - 1);
    else if (e.key === 'Enter' || e.key === ' ') choose(active);
    else if (e.key === 'Escape' || e.key === 'Tab') close(e.key === 'Escape');
    else if (e.key.length === 1) {
      const now = e.timeStamp;
      typed.current = {
        text: (now - typed.current.at < 700 ? typed.current.text : '') + e.key.toLowerCase(),
        at: now,
      };
      const found = items.findIndex((i) => i.label.toLowerCase().startsWith(typed.current.text));
      if (found >= 0) setActive(found);
      return;
    } else return;
    e.preventDefault();
  };

  const small = size === 'sm';
  return (
    <div className={`relative inline-block ${className}`}>
      <button
        ref={trigger}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={label}
        aria-controls={open ? id : undefined}
        disabled={disabled}
        onClick={() => (open ? close() : openList())}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            openList();
          }
        }}
        className={`flex w-full items-center gap-1.5 rounded-md border border-[var(--color-border)] bg-white text-left disabled:opacity-50 ${small ? 'px-2 py-0.5 text-xs' : 'px-2.5 py-1 text-sm'}`}
      >
        {display ?? (
          <>
            {chosen?.icon}
            <span className="min-w-0 flex-1 truncate">{chosen?.label ?? ''}</span>
          </>
        )}
        <ChevronDown size={small ? 12 : 14} aria-hidden="true" />
      </button>
      {open && (
        <ul
          ref={listbox}
          id={id}
          role="listbox"
          tabIndex={-1}
          aria-label={label}
          aria-activedescendant={`${id}-${active}`}
          onKeyDown={onListKey}
          className={`absolute left-0 z-50 max-h-[320px] min-w-full overflow-y-auto rounded-md border border-[var(--color-border)] bg-white py-1 shadow-lg outline-none ${placement === 'above' ? 'bottom-full mb-2.5' : 'top-full mt-1'}`}
        >
          {items.map((item, index) => (
            <li key={item.value} role="presentation">
              {item.group && item.group !== items[index - 1]?.group && (
                <div
                  className="px-2 pt-1 text-[10px] font-semibold text-gray-600 uppercase"
                  role="presentation"
                >
                  {item.group}
                </div>
              )}
              <div
                id={`${id}-${index}`}
                data-index={index}
                role="option"
                aria-selected={item.value === value}
                onMouseEnter={() => setActive(index)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choose(index)}
                className={`flex cursor-default items-center gap-2 px-2 py-1 text-sm whitespace-nowrap ${index === active ? 'bg-gray-100' : ''}`}
              >
                <span className="w-3">{item.value === value && <Check size={12} aria-hidden="true" />}</span>
                {item.icon}
                {item.label}
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
