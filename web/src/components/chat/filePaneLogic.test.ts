import { describe, expect, it, vi } from 'vitest';
import {
  addToChatText,
  isSaveShortcut,
  nextPendingUpdate,
  paneMode,
  pendingBannerText,
  symbolAt,
} from './filePaneLogic';
import { fallbackLookup } from './FilePreviewPane';

describe('file preview pane', () => {
  it('counts disk changes during edits up to 99', () => {
    let pending = null;
    for (const version of ['v1', 'v2', 'v3']) pending = nextPendingUpdate(pending, version, false, 1);
    expect(pending?.count).toBe(3);
    expect(pendingBannerText(3)).toBe(
      'A newer version was detected while you had unsaved edits. (3 updates)',
    );
    expect(nextPendingUpdate(pending, 'v3', false, 2)).toBe(pending);
    for (let i = 0; i < 120; i++) pending = nextPendingUpdate(pending, `w${i}`, false, 1);
    expect(pending?.count).toBe(99);
    expect(pendingBannerText(1)).toBe('A newer version was detected while you had unsaved edits.');
  });

  it.each([
    [{ key: 's', ctrlKey: true, metaKey: false, altKey: false }, true],
    [{ key: 'S', ctrlKey: false, metaKey: true, altKey: false }, true],
    [{ key: 's', ctrlKey: true, metaKey: false, altKey: true }, false],
    [{ key: 's', ctrlKey: false, metaKey: false, altKey: false }, false],
  ])('save shortcut %o is %s', (event, saves) => {
    expect(isSaveShortcut(event)).toBe(saves);
  });

  it.each([
    ['hello', 'hello\n\n@src/a.ts'],
    ['', '@src/a.ts'],
    ['hello ', 'hello @src/a.ts'],
  ])('"Add to chat" on %j gives %j', (draft, text) => {
    expect(addToChatText(draft, 'src/a.ts')).toBe(text);
  });

  it('chooses the mode from the stored one and the name', () => {
    expect(paneMode('README.MD', {})).toBe('preview');
    expect(paneMode('notes.txt', { 'notes.txt': 'preview' })).toBe('code');
    expect(paneMode('a.mdx', { 'a.mdx': 'code' })).toBe('code');
    expect(paneMode(null, {})).toBe('code');
  });

  it('finds the symbol around the cursor or the selection', () => {
    expect(symbolAt('const $value_1 = 2', 9)).toBe('$value_1');
    expect(symbolAt('a + b', 2)).toBe('');
    expect(symbolAt('x', 0, '  picked ')).toBe('picked');
  });

  it('the definition fallback stops at the first pattern with matches', async () => {
    const hit = {
      matchCount: 1,
      files: [{ path: 'a.ts', matches: [{ line: 3, column: 1, preview: 'greet = 1' }] }],
    };
    const search = vi.fn(async (o: { query: string }) =>
      o.query.includes('[:=]') ? hit : { matchCount: 0, files: [] },
    );
    const rows = await fallbackLookup(search, 'definition', 'greet');
    expect(search).toHaveBeenCalledTimes(2);
    expect(search.mock.calls[0][0]).toMatchObject({ isRegex: true, caseSensitive: true, wholeWord: false });
    expect(rows).toEqual([{ key: 'a.ts:3:1', path: 'a.ts', line: 3, column: 1, preview: 'greet = 1' }]);

    search.mockClear();
    await fallbackLookup(search, 'references', 'greet');
    expect(search.mock.calls).toEqual([
      [{ query: 'greet', caseSensitive: true, wholeWord: true, isRegex: false }],
    ]);
  });
});
