import { describe, expect, it } from 'vitest';
import { pairSideBySide, parseUnifiedDiff, shortenPath, statusMark, tooltipPlacement } from './diffParse';

const side = (text: string) =>
  pairSideBySide(parseUnifiedDiff(text)).map((row) =>
    row.kind === 'header'
      ? `[${row.entry.line.text}]`
      : `${row.left ? `${row.left.line.oldLine} ${row.left.line.text}` : '-'} | ${
          row.right ? `${row.right.line.newLine} ${row.right.line.text}` : '-'
        }`,
  );

describe('unified diffs', () => {
  it('pairs deletions with additions side by side', () => {
    const diff =
      'diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -10,3 +12,4 @@\n a\n-b\n+c\n+d\n e\n\\ No newline at end of file';
    expect(side(diff)).toEqual([
      '[@@ -10,3 +12,4 @@]',
      '10 a | 12 a',
      '11 b | 13 c',
      '- | 14 d',
      '12 e | 15 e',
      '[\\ No newline at end of file]',
    ]);
  });

  it('a text without hunks parses to nothing', () => {
    expect(parseUnifiedDiff('Binary files a/x.png and b/x.png differ')).toEqual([]);
    expect(parseUnifiedDiff('')).toEqual([]);
  });

  it.each([
    ['/repo/src/components/git/panel/Row.tsx', '.../components/git/panel/Row.tsx'],
    // A backslash is a character of a name, never a separator.
    ['back\\slash.txt', 'back\\slash.txt'],
    ['src//a.ts', 'src/a.ts'],
    ['x'.repeat(100), `.../${'x'.repeat(68)}`],
    ['', ''],
  ])('shortenPath(%s) is %s', (path, short) => {
    expect(shortenPath(path)).toBe(short);
  });

  it.each([
    ['added', '(A)'],
    [' D ', '(D)'],
    ['renamed', '(R)'],
    ['typechange', '(T)'],
    ['modified', '(U)'],
    ['??', '(U)'],
  ])('status %s shows %s', (status, mark) => {
    expect(statusMark(status)).toBe(mark);
  });

  it('keeps a tooltip 10 pixels inside the window, its arrow on the button', () => {
    const placed = tooltipPlacement({ left: 4, top: 100, width: 20 }, 120, 24, 1000);
    expect(placed.left).toBe(10);
    expect(placed.top).toBe(66);
    expect(placed.arrowOffset).toBe(14 - 70);
    const right = tooltipPlacement({ left: 980, top: 100, width: 16 }, 100, 20, 1000);
    expect(right.left + 100).toBe(990);
  });
});
