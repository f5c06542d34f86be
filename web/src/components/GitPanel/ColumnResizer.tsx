import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type RefObject } from 'react';
import { read, write } from '../../lib/localPrefs';
import { dragWidths, fitWidths, storedWidths, type Widths } from './workbenchModel';

const WIDTHS_KEY = 'desktop_settings_git_column_widths';

export interface ColumnResizing {
  onDrag(index: number, d: number, done: boolean): void;
  onKey(index: number, d: number): void;
}

/** The workbench's three sized columns: kept across launches, fitted to the drawer as it resizes. */
export function useColumnWidths(grid: RefObject<HTMLDivElement | null>): {
  widths: Widths;
  resizing: ColumnResizing;
} {
  const [widths, setWidths] = useState<Widths>(() => {
    try {
      return storedWidths(JSON.parse(read(WIDTHS_KEY) ?? 'null'), window.innerWidth);
    } catch {
      return storedWidths(null, window.innerWidth);
    }
  });
  const dragStart = useRef<Widths | null>(null);
  const storeWidths = (w: Widths) => {
    setWidths(w);
    write(WIDTHS_KEY, JSON.stringify(w));
  };
  useEffect(() => {
    const el = grid.current?.parentElement;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      const style = getComputedStyle(el);
      const inner = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      setWidths((w) => {
        const fitted = fitWidths(w, inner);
        if (fitted.some((v, i) => v !== w[i])) write(WIDTHS_KEY, JSON.stringify(fitted));
        return fitted.some((v, i) => v !== w[i]) ? fitted : w;
      });
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [grid]);
  const resizing = {
    onDrag: (index: number, d: number, done: boolean) => {
      if (!dragStart.current) dragStart.current = widths;
      storeWidths(dragWidths(dragStart.current, index, d, grid.current?.clientWidth ?? window.innerWidth));
      if (done) dragStart.current = null;
    },
    onKey: (index: number, d: number) =>
      storeWidths(dragWidths(widths, index, d, grid.current?.clientWidth ?? window.innerWidth)),
  };
  return { widths, resizing };
}

/** The handle between column `index` and the next. */
export function ColumnResizer({
  label,
  index,
  value,
  min,
  onDrag,
  onKey,
}: {
  label: string;
  index: number;
  value: number;
  min: number;
} & ColumnResizing) {
  const start = useRef<number | null>(null);
  const end = (e: PointerEvent) => {
    if (start.current === null) return;
    onDrag(index, e.clientX - start.current, true);
    start.current = null;
    document.body.style.cursor = '';
    document.body.style.userSelect = '';
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={value}
      aria-valuemin={min}
      tabIndex={0}
      className="w-2 cursor-col-resize bg-gray-100 hover:bg-blue-200 focus:bg-blue-300"
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        start.current = e.clientX;
        e.currentTarget.setPointerCapture(e.pointerId);
        document.body.style.cursor = 'col-resize';
        document.body.style.userSelect = 'none';
      }}
      onPointerMove={(e) => {
        if (start.current !== null) onDrag(index, e.clientX - start.current, false);
      }}
      onPointerUp={end}
      onLostPointerCapture={end}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.key === 'ArrowLeft') onKey(index, -10);
        else if (e.key === 'ArrowRight') onKey(index, 10);
      }}
    />
  );
}
