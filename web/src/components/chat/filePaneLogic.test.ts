import { describe, expect, it } from 'vitest';
import { nextPendingUpdate } from '../../lib/services/previewDocument';
import { addToChatText, isSaveShortcut, paneMode, pendingBannerText, symbolAt } from './filePaneLogic';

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
});
