import { useEffect, useRef, useState, type ReactNode } from 'react';

export interface FooterMenuItem {
  id: string;
  label: ReactNode;
  /** The entry's accessible name when the label is not plain text. */
  name?: string;
  description?: string;
  role?: 'menuitem' | 'menuitemradio' | 'menuitemcheckbox';
  checked?: boolean;
  disabled?: boolean;
  onChoose?: () => void;
  submenu?: { label: string; items: FooterMenuItem[] };
}

export interface FooterMenuGroup {
  label?: string;
  action?: ReactNode;
  items: FooterMenuItem[];
}

export interface FooterMenuProps {
  label: string;
  groups: FooterMenuGroup[];
  /** A line shown instead of entries (loading, nothing to pick). */
  notice?: ReactNode;
  onClose: (refocus: boolean) => void;
}

/**
 * A dropdown of the footer: the entries take the focus, the arrow keys move between them, Enter
 * or Space chooses, ArrowRight opens a sub-menu, Escape or ArrowLeft goes back a level.
 */
export function FooterMenu({ label, groups, notice, onClose }: FooterMenuProps) {
  const root = useRef<HTMLDivElement>(null);
  const [openSub, setOpenSub] = useState<string | null>(null);

  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const first =
      el.querySelector<HTMLElement>('[role^="menuitem"][aria-checked="true"]:not([aria-disabled="true"])') ??
      el.querySelector<HTMLElement>('[role^="menuitem"]:not([aria-disabled="true"])');
    first?.focus();
  }, []);

  const focusSibling = (container: HTMLElement, delta: number) => {
    const entries = Array.from(
      container.querySelectorAll<HTMLElement>(':scope > [role="group"] > [data-entry] > [role^="menuitem"]'),
    ).filter((e) => e.getAttribute('aria-disabled') !== 'true');
    if (entries.length === 0) return;
    const at = entries.indexOf(document.activeElement as HTMLElement);
    entries[(at + delta + entries.length) % entries.length].focus();
  };

  const choose = (item: FooterMenuItem, container: HTMLElement | null) => {
    if (item.disabled) return;
    if (item.submenu) {
      setOpenSub(item.id);
      requestAnimationFrame(() =>
        container
          ?.querySelector<HTMLElement>(
            `[data-submenu="${item.id}"] [role^="menuitem"]:not([aria-disabled="true"])`,
          )
          ?.focus(),
      );
      return;
    }
    item.onChoose?.();
  };

  const onKey = (
    e: React.KeyboardEvent<HTMLElement>,
    item: FooterMenuItem,
    level: HTMLElement,
    sub: boolean,
  ) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      e.stopPropagation();
      focusSibling(level, e.key === 'ArrowDown' ? 1 : -1);
    } else if (e.key === 'Enter' || e.key === ' ' || (e.key === 'ArrowRight' && item.submenu)) {
      e.preventDefault();
      e.stopPropagation();
      choose(item, root.current);
    } else if (e.key === 'Escape' || (e.key === 'ArrowLeft' && sub)) {
      e.preventDefault();
      e.stopPropagation();
      if (sub) {
        const parent = openSub;
        setOpenSub(null);
        root.current?.querySelector<HTMLElement>(`[data-entry="${parent}"] > [role^="menuitem"]`)?.focus();
      } else onClose(true);
    } else if (e.key === 'Tab') {
      onClose(false);
    }
  };

  const renderItems = (list: FooterMenuItem[], sub: boolean) =>
    list.map((item) => (
      <div key={item.id} data-entry={item.id} className="relative">
        <div
          role={item.role ?? 'menuitem'}
          tabIndex={-1}
          aria-checked={
            item.role === 'menuitemradio' || item.role === 'menuitemcheckbox' ? !!item.checked : undefined
          }
          aria-disabled={item.disabled || undefined}
          aria-haspopup={item.submenu ? 'menu' : undefined}
          aria-expanded={item.submenu ? openSub === item.id : undefined}
          aria-label={item.name}
          className={`flex cursor-default items-start gap-2 rounded px-2 py-1 text-sm focus:bg-[var(--color-accent-soft,#e8eefc)] focus:outline-none ${item.disabled ? 'opacity-50' : ''}`}
          onClick={() => choose(item, root.current)}
          onMouseEnter={() => item.submenu && !sub && setOpenSub(item.id)}
          onKeyDown={(e) => {
            const level = e.currentTarget.closest<HTMLElement>('[role="menu"]');
            if (level) onKey(e, item, level, sub);
          }}
        >
          <span aria-hidden="true" className="w-3">
            {item.checked ? '✓' : ''}
          </span>
          <span className="min-w-0 flex-1">
            <span className="block">{item.label}</span>
            {item.description && <span className="block text-xs">{item.description}</span>}
          </span>
          {item.submenu && <span aria-hidden="true">›</span>}
        </div>
        {item.submenu && openSub === item.id && (
          <div
            role="menu"
            aria-label={item.submenu.label}
            data-submenu={item.id}
            className="absolute bottom-0 left-full z-20 ml-1 w-64 rounded border border-[var(--color-border)] bg-white p-1 shadow"
          >
            <div role="group">{renderItems(item.submenu.items, true)}</div>
          </div>
        )}
      </div>
    ));

  return (
    <div
      ref={root}
      role="menu"
      aria-label={label}
      className="absolute bottom-full left-0 z-10 mb-1 w-72 rounded border border-[var(--color-border)] bg-white p-1 shadow"
      onMouseLeave={() => setOpenSub(null)}
      data-footer-menu={label}
    >
      <div role="presentation" className="px-2 py-1 text-xs font-semibold">
        {label}
      </div>
      {notice && (
        <div role="presentation" className="px-2 py-1 text-xs">
          {notice}
        </div>
      )}
      {groups.map((g, i) => (
        <div key={g.label ?? i} role="group" aria-label={g.label}>
          {(g.label || g.action) && (
            <div
              role="presentation"
              className="flex items-center justify-between px-2 pt-1 text-[10px] uppercase"
            >
              <span>{g.label}</span>
              {g.action}
            </div>
          )}
          {renderItems(g.items, false)}
        </div>
      ))}
    </div>
  );
}

/** The rows of a one-of-many menu, the current choice checked. */
export function choiceItems(
  prefix: string,
  choices: readonly { value: string; label: string; description: string }[],
  current: string | null | undefined,
  choose: (value: string) => () => void,
): FooterMenuItem[] {
  return choices.map((c) => ({
    id: `${prefix}-${c.value}`,
    label: c.label,
    description: c.description,
    role: 'menuitemradio' as const,
    checked: c.value === current,
    onChoose: choose(c.value),
  }));
}

/** A menu group's button that asks for its options again, spinning while they load. */
export function RefreshButton({
  label,
  spinning,
  onRefresh,
}: {
  label: string;
  spinning: boolean;
  onRefresh(): void;
}) {
  return (
    <button type="button" tabIndex={-1} aria-label={label} title={label} onClick={onRefresh}>
      <span aria-hidden="true" className={spinning ? 'inline-block animate-spin' : ''}>
        ↻
      </span>
    </button>
  );
}

/** A footer control and, while it is open, its menu (the last child). */
export function FooterButton({
  title,
  disabled,
  open,
  onToggle,
  children,
}: {
  title: string;
  disabled: boolean;
  open: boolean;
  onToggle(): void;
  children: [ReactNode, ReactNode];
}) {
  const [label, menu] = children;
  return (
    <div className="relative">
      <button
        type="button"
        title={title}
        aria-label={title}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        onClick={onToggle}
        className="rounded border border-[var(--color-border)] px-1"
      >
        {label}
      </button>
      {menu}
    </div>
  );
}
