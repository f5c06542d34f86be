import { describe, expect, it } from 'vitest';
import { createTarget, newItemPath } from './FilesView';
import { openingRefresh, runForEach } from '../../../lib/store/git/gitTab';
import { searchSummary } from './SearchView';

describe('right panel actions', () => {
  it('creates below the selected folder or the folder of the selected file', () => {
    expect(newItemPath(createTarget({ path: 'src/app.ts', kind: 'file' }), 'sub/new.ts')).toBe(
      'src/sub/new.ts',
    );
    expect(newItemPath(createTarget({ path: 'src', kind: 'directory' }), ' /x.ts/ ')).toBe('src/x.ts');
    // A backslash is a character of the name, never a separator.
    expect(newItemPath(createTarget({ path: 'src', kind: 'directory' }), 'a\\x.ts')).toBe('src/a\\x.ts');
    expect(newItemPath(createTarget(null), 'made/by-check.txt')).toBe('made/by-check.txt');
    expect(newItemPath('', ' / ')).toBe('');
  });

  it('stops a run over the files at the first failure', async () => {
    const called: string[] = [];
    const files = ['a', 'b', 'c'].map((path) => ({ path, status: 'M', additions: 0, deletions: 0 }));
    await expect(
      runForEach(files, async (p) => {
        called.push(p);
        if (p === 'b') throw 'cannot stage b';
      }),
    ).rejects.toBe('cannot stage b');
    expect(called).toEqual(['a', 'b']);
  });

  it.each([
    ['ssh', true, 10_000, 'none'],
    ['ssh', true, 31_000, 'silent'],
    ['ssh', false, undefined, 'loud'],
    ['local', true, 1_000, 'silent'],
  ] as const)('a %s workspace with data %s refreshed %s ms ago: %s', (kind, data, age, how) => {
    const now = 100_000;
    expect(openingRefresh({ locationKind: kind }, data, age === undefined ? undefined : now - age, now)).toBe(
      how,
    );
  });

  it('summarises a search', () => {
    expect(searchSummary('', false, null, null)).toBe('输入内容后开始搜索');
    expect(searchSummary('x', true, null, null)).toBe('正在搜索...');
    expect(searchSummary('x', false, null, { fileCount: 1, matchCount: 1, limitHit: false, files: [] })).toBe(
      '1 个文件，1 处匹配',
    );
  });
});
