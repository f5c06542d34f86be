import { describe, expect, it } from 'vitest';
import {
  CLOSED_FOLDER,
  OPEN_FOLDER,
  PLAIN_FILE,
  extensionIcons,
  fileIconId,
  fileNameIcons,
  folderNameIcons,
  iconImages,
} from './fileIconTables';

describe('file-type icons', () => {
  it('holds the tables and images of the icon set', () => {
    expect(fileNameIcons.size).toBe(86);
    expect(extensionIcons.size).toBe(242);
    expect(folderNameIcons.size).toBe(98);
    expect(iconImages.size).toBe(192);
    const used = new Set([
      ...fileNameIcons.values(),
      ...extensionIcons.values(),
      ...folderNameIcons.values(),
    ]);
    expect(used.size).toBe(189);
  });

  it.each([
    ['Dockerfile', false, false, 'file-dockerfile'],
    ['dockerfile', false, false, 'file-dockerfile'],
    ['deploy/docker-compose.yaml', false, false, 'file-dockerfile'],
    ['x.dockerfile', false, false, 'file-dockerfile'],
    ['.env.staging', false, false, PLAIN_FILE],
    ['.env', false, false, 'file-env'],
    ['README', false, false, 'file-rst'],
    ['docs\\readme.md', false, false, 'file-rst'],
    ['notes.md', false, false, 'file-md'],
    ['package.json', false, false, 'file-nvmrc'],
    ['data.json', false, false, 'file-json'],
    ['a.spec.tsx', false, false, 'file-spec'],
    ['a.tsx', false, false, 'file-ts'],
    ['src/main.rs:120', false, false, 'file-rs'],
    ['App.tsx:12-20', false, false, 'file-ts'],
    ['archive.tar.gz', false, false, 'file-zip'],
    ['LICENSE', false, false, 'file-crt'],
    ['unknown.zzz', false, false, PLAIN_FILE],
    ['', false, false, PLAIN_FILE],
    ['src/utils/', true, false, CLOSED_FOLDER],
    ['src/utils/', true, true, OPEN_FOLDER],
    ['src/utils', true, true, 'folder-utils'],
    ['Node_Modules', true, false, 'folder-node_modules'],
    ['pkg/__mocks__', true, false, 'folder-mocks'],
    ['mystuff', true, true, OPEN_FOLDER],
  ])('%s (folder %s, open %s) shows %s', (path, folder, open, id) => {
    expect(fileIconId(path, folder, open)).toBe(id);
  });
});
