import { useEffect, useRef } from 'react';
import type { MenuModel } from './promptMenus';

export const MENU_PANEL_ID = 'prompt-menu-panel';
export const optionId = (index: number) => `prompt-menu-option-${index}`;

export interface MenuPanelProps {
  model: MenuModel;
  selected: number;
  onApply: (index: number) => void;
  onBack: () => void;
  onTitleAction?: () => void;
}

/**
 * The pop-up above the text box: a listbox the text box controls, so the focus stays in the text
 * box while the arrow keys move the selection.
 */
export function MenuPanel({ model, selected, onApply, onBack, onTitleAction }: MenuPanelProps) {
  const list = useRef<HTMLDivElement>(null);
  const selectable = model.entries.length > 0;
  const entryIndex = new Map(model.entries.map((e, i) => [e.id, i]));

  useEffect(() => {
    if (!selectable) return;
    list.current?.querySelector(`#${optionId(selected)}`)?.scrollIntoView?.({ block: 'nearest' });
  }, [selected, selectable, model]);

  const hasHeader = model.title !== undefined || model.description !== undefined;
  return (
    <div
      className="absolute bottom-full left-0 right-0 mb-1 rounded border border-[var(--color-border)] bg-white shadow"
      data-prompt-menu
    >
      {hasHeader && (
        <div className="flex items-start gap-2 border-b border-[var(--color-border)] p-2">
          {model.back && (
            <button
              type="button"
              className="rounded-full px-1"
              aria-label="Back"
              tabIndex={-1}
              onMouseDown={(e) => e.preventDefault()}
              onClick={onBack}
            >
              ←
            </button>
          )}
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <strong className="truncate text-sm" id={`${MENU_PANEL_ID}-title`}>
                {model.title}
              </strong>
              {model.titleAction && (
                <button
                  type="button"
                  aria-label={model.titleAction.label}
                  title={model.titleAction.label}
                  tabIndex={-1}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={onTitleAction}
                  data-loading={model.titleAction.loading || undefined}
                >
                  <span
                    aria-hidden="true"
                    className={model.titleAction.loading ? 'inline-block animate-spin' : ''}
                  >
                    ↻
                  </span>
                </button>
              )}
            </div>
            {model.description && <p className="text-xs">{model.description}</p>}
          </div>
        </div>
      )}
      <div
        ref={list}
        id={MENU_PANEL_ID}
        role="listbox"
        aria-label={model.title ?? '文件与文件夹'}
        className="max-h-[23rem] overflow-y-auto p-1"
      >
        {model.sections.map((section) => (
          <div key={section.id} role="group" aria-label={section.title ?? undefined}>
            {section.title && (
              <div className="px-2 pt-1 text-[10px] uppercase tracking-wide" aria-hidden="true">
                {section.title}
              </div>
            )}
            {section.items.map((item) => {
              const index = entryIndex.get(item.id);
              const choosable = selectable && index !== undefined && !item.disabled;
              const isSelected = choosable && index === selected;
              return (
                <div
                  key={item.id}
                  id={index !== undefined ? optionId(index) : undefined}
                  role="option"
                  aria-selected={isSelected}
                  aria-disabled={choosable ? undefined : true}
                  className={`flex items-start gap-2 rounded px-2 py-1 text-sm ${isSelected ? 'bg-[var(--color-accent-soft,#e8eefc)]' : ''} ${item.disabled ? 'opacity-50' : ''}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={choosable ? () => onApply(index) : undefined}
                >
                  <div className="min-w-0 flex-1">
                    <div className="flex items-center gap-1">
                      <span className="truncate">{item.title}</span>
                      {item.meta && <span className="rounded border px-1 text-[10px]">{item.meta}</span>}
                      {item.badge && (
                        <span className="rounded border px-1 text-[10px] uppercase">{item.badge}</span>
                      )}
                    </div>
                    {item.subtitle && <div className="whitespace-pre-line text-xs">{item.subtitle}</div>}
                  </div>
                  {item.chips?.map((chip) => (
                    <span key={chip} className="rounded border px-1 text-[10px]">
                      {chip}
                    </span>
                  ))}
                </div>
              );
            })}
          </div>
        ))}
      </div>
      {model.footer && (
        <p className="border-t border-[var(--color-border)] p-1 text-[11px]">{model.footer}</p>
      )}
    </div>
  );
}
