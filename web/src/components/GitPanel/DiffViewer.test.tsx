// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { DiffViewer, type DiffStyle } from './DiffViewer';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement;

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
});

function show(diff: string, style: DiffStyle) {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  act(() => root?.render(<DiffViewer diff={diff} style={style} />));
  return container;
}

/** A diff of one hunk: `n` lines changed, each old line against its new one. */
function bigDiff(n: number): string {
  const out = [
    'diff --git a/po/de.po b/po/de.po',
    '--- a/po/de.po',
    '+++ b/po/de.po',
    `@@ -1,${n} +1,${n} @@`,
  ];
  for (let i = 0; i < n; i += 1) out.push(`-msgstr "alt ${i}"`);
  for (let i = 0; i < n; i += 1) out.push(`+msgstr "neu ${i}"`);
  return out.join('\n');
}

const texts = (el: Element, side: string) =>
  [...el.querySelectorAll(`[data-diff-side="${side}"] [data-diff-line]`)].map((l) => l.textContent);

describe('the diff viewer', () => {
  it.each<DiffStyle>(['split', 'unified'])(
    'mounts a window of a 100,000-line diff, not every line (%s)',
    (style) => {
      const el = show(bigDiff(50_000), style);
      expect(el.querySelectorAll('*').length).toBeLessThan(5000);
      // The whole diff keeps its height, so the scroll bar covers every line.
      const list = el.querySelector<HTMLElement>('[data-window-rows]')!;
      expect(Number(list.dataset.windowRows)).toBe(style === 'split' ? 50_001 : 100_001);
    },
  );

  it('keeps the rows, numbers and texts of a small diff', () => {
    const diff = ['@@ -1,2 +1,2 @@', ' same', '-old', '+new', '\\ No newline at end of file'].join('\n');
    const split = show(diff, 'split');
    expect(texts(split, 'old')).toEqual(['@@ -1,2 +1,2 @@', '1same', '2old', '\\ No newline at end of file']);
    expect(texts(split, 'new')).toEqual(['@@ -1,2 +1,2 @@', '1same', '2new', '\\ No newline at end of file']);
    act(() => root?.unmount());
    container.remove();
    const unified = show(diff, 'unified');
    expect(
      [...unified.querySelectorAll('[data-diff-line]')].map((l) => l.getAttribute('data-diff-line')),
    ).toEqual(['hunk', 'context', 'del', 'add', 'meta']);
  });
});
