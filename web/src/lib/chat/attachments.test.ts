import { describe, expect, it } from 'vitest';
import {
  attachmentCounts,
  buildAttachment,
  displayPathOf,
  extensionOf,
  mediaTypeOf,
  promptWithFileReferences,
} from './attachments';

describe('attachment records', () => {
  it.each([
    ['C:\\work\\app\\src\\lib\\a.ts', 'C:\\work\\app\\', 'src/lib/a.ts'],
    ['/work/app', '/work/app', 'app'],
    ['/elsewhere/x', '/work/app', '/elsewhere/x'],
    ['/work/appendix/x', '/work/app', '/work/appendix/x'],
    ['/a/b', null, '/a/b'],
  ])('display path of %s under %s is %s', (path, root, shown) =>
    expect(displayPathOf(path, root)).toBe(shown),
  );

  it.each([
    ['photo.JPG', 'jpg', 'image/jpeg'],
    ['Makefile', null, null],
    ['archive.', null, null],
    ['notes.yml', 'yml', 'text/yaml'],
    ['x.exe', 'exe', null],
  ])('%s has extension %s and type %s', (name, ext, type) => {
    expect(extensionOf(name)).toBe(ext);
    expect(mediaTypeOf(name)).toBe(type);
  });

  it('builds an image from an upper-case JPG path without a media type', () => {
    expect(buildAttachment({ path: '/w/shot.JPG' }, '/w')).toMatchObject({
      kind: 'image',
      fileName: 'shot.JPG',
      mediaType: 'image/jpeg',
      source: '/w/shot.JPG',
      previewSource: null,
      displayPath: 'shot.JPG',
    });
  });

  // A picked file named with a blank at its end is that file, not the one without it.
  it('keeps the blanks of a picked name', () => {
    expect(buildAttachment({ path: '/w/shot.JPG ' }, '/w')).toMatchObject({ source: '/w/shot.JPG ' });
  });

  it('builds an image from a PNG data URL that is its own preview, and nothing from nothing', () => {
    const source = 'data:image/png;base64,AAAA';
    const att = buildAttachment({ source, fileName: 'pasted' });
    expect(att).toMatchObject({ kind: 'image', previewSource: source, displayPath: 'pasted' });
    expect(att?.id).toMatch(/^att-\d+-\d{1,5}$/);
    expect(buildAttachment({ path: '  ', source: '' })).toBeNull();
  });

  it('writes file references as "@" lines and leaves images out', () => {
    const ref = (p: string) => buildAttachment({ path: p }, '/w');
    const list = [ref('/w/a.md'), buildAttachment({ path: '/w/i.png' }, '/w'), ref('/w/src/b.ts')].filter(
      (a) => a !== null,
    );
    expect(promptWithFileReferences('  look  ', list)).toBe('look\n@a.md\n@src/b.ts');
    expect(promptWithFileReferences('', list)).toBe('@a.md\n@src/b.ts');
    expect(attachmentCounts(list)).toEqual({ images: 1, fileReferences: 2, total: 3 });
  });
});
