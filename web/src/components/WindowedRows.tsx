import { useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { useRowWindow, windowRows } from './rowWindow';

/** Where each of `heights` begins, and their end: the tops of rows of those heights. */
export function rowTops(heights: readonly number[]): (i: number) => number {
  const tops = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i += 1) tops[i + 1] = tops[i] + heights[i];
  return (i: number) => tops[Math.max(0, Math.min(i, heights.length))];
}

/**
 * A long list drawn as a window over its rows: only the rows in view of the scrolling pane (else
 * its nearest scrolling parent) and some around them are mounted, each placed at its own top.
 */
export function WindowedRows({
  heights,
  render,
  pane = null,
  className = '',
}: {
  heights: readonly number[];
  render(index: number, place: CSSProperties): ReactNode;
  pane?: RefObject<HTMLElement | null> | null;
  className?: string;
}) {
  const list = useRef<HTMLDivElement>(null);
  // The same heights keep the same tops, so a parent drawn again (a keystroke
  // beside it) measures nothing again.
  const [kept, keep] = useState(() => ({ heights, rowTop: rowTops(heights) }));
  const same =
    kept.heights === heights ||
    (kept.heights.length === heights.length && kept.heights.every((h, i) => h === heights[i]));
  if (!same) keep({ heights, rowTop: rowTops(heights) });
  const rowTop = same ? kept.rowTop : rowTops(heights);
  const count = heights.length;
  const range = windowRows(useRowWindow(pane, list, count, rowTop), count);
  const rows: ReactNode[] = [];
  for (let i = range.from; i < range.to; i += 1)
    rows.push(
      render(i, {
        position: 'absolute',
        left: 0,
        right: 0,
        top: rowTop(i),
        height: rowTop(i + 1) - rowTop(i),
      }),
    );
  return (
    <div
      ref={list}
      className={`relative ${className}`}
      style={{ height: rowTop(count) }}
      data-window-rows={count}
    >
      {rows}
    </div>
  );
}
