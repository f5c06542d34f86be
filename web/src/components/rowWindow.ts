import { useLayoutEffect, useState, type RefObject } from 'react';

/** The rows of a long list in view of the pane that scrolls it, with some around them. */
export interface RowWindow {
  from: number;
  to: number;
}

// Rows mounted above and below the ones in view.
const OVERSCAN = 20;
// Where the pane has no height of its own yet (no layout), the first rows only.
export const UNMEASURED_ROWS = 200;

/** The first row whose end lies below `y`: `rowTop(i)` is where row i begins, `rowTop(count)` the end. */
export function rowAt(y: number, count: number, rowTop: (i: number) => number): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (rowTop(mid + 1) <= y) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** The nearest element above `el` that scrolls its content. */
function scrollingParent(el: HTMLElement | null): HTMLElement | null {
  for (let node = el?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

/** Where `list` begins in the scrolled content of `pane`, which holds it. */
function topIn(pane: HTMLElement, list: HTMLElement): number {
  let top = 0;
  let node: Element | null = list;
  while (node instanceof HTMLElement && node !== pane && pane.contains(node)) {
    top += node.offsetTop;
    node = node.offsetParent;
  }
  // Past a pane that places nothing, both are measured from what places them.
  return node === pane ? top : top - pane.offsetTop - pane.clientTop;
}

/**
 * The window of `count` rows of `list` that the scrolling `pane` (else the list's nearest
 * scrolling parent) shows, measured again on each scroll frame and resize; null while the pane
 * has no height (the first rows are then drawn). Thousands of rows mounted at once make every
 * frame and every keystroke beside them slow.
 */
export function useRowWindow(
  pane: RefObject<HTMLElement | null> | null,
  list: RefObject<HTMLElement | null>,
  count: number,
  rowTop: (i: number) => number,
): RowWindow | null {
  const [range, setRange] = useState<RowWindow | null>(null);
  useLayoutEffect(() => {
    const el = pane ? pane.current : scrollingParent(list.current);
    if (!el) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const listEl = list.current;
      if (el.clientHeight === 0 || !listEl) return setRange(null);
      const top = topIn(el, listEl);
      const from = Math.max(0, rowAt(el.scrollTop - top, count, rowTop) - OVERSCAN);
      const to = Math.min(
        count,
        rowAt(el.scrollTop + el.clientHeight - top - 1, count, rowTop) + 1 + OVERSCAN,
      );
      setRange((r) => (r && r.from === from && r.to === to ? r : { from, to }));
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    el.addEventListener('scroll', onScroll, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onScroll);
    resized?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      resized?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [pane, list, count, rowTop]);
  return range;
}

/** The window's rows, or the first ones while nothing is measured. */
export function windowRows(range: RowWindow | null, count: number): RowWindow {
  return range
    ? { from: Math.min(range.from, count), to: Math.min(range.to, count) }
    : { from: 0, to: Math.min(count, UNMEASURED_ROWS) };
}
