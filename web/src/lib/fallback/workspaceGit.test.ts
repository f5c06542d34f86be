import { describe, expect, it } from 'vitest';
import {
  commitHistory,
  fileDiff,
  gitPanel,
  listEntries,
  pushPreview,
  searchFiles,
  searchText,
} from './workspaceGit';

describe('the mock project', () => {
  it('lists the top-level folders first, each with children', () => {
    expect(listEntries('').map((e) => [e.name, e.kind, e.hasChildren])).toEqual([
      ['app', 'directory', true],
      ['src', 'directory', true],
    ]);
    expect(listEntries('\\src\\lib/').map((e) => e.path)).toEqual(['src/lib/bridge', 'src/lib/store']);
  });

  it('finds a folder before the files matching the same query', () => {
    const found = searchFiles('STORE');
    expect(found.map((e) => [e.relativePath, e.kind])).toEqual([
      ['src/lib/store', 'directory'],
      ['src/lib/store/store.ts', 'file'],
    ]);
  });

  it.each([
    [{ query: '  ' }, 0],
    [{ query: 'src', includePattern: '*.tsx' }, 4],
    [{ query: 'src', excludePattern: '*.tsx' }, 3],
    [{ query: 'SRC', caseSensitive: true }, 0],
  ])('text search %o finds %d files', (options, count) => {
    const result = searchText(options);
    expect(result.fileCount).toBe(count);
    expect(result.matchCount).toBe(count);
    expect(result.limitHit).toBe(false);
  });

  it('counts five changed files in the panel', () => {
    const panel = gitPanel('main');
    expect(panel.fileStatus).toBe('5 files changed');
    expect((panel.recentChanges as unknown[]).length).toBe(5);
  });

  it.each([
    [{ limit: 0 }, 1, true, true],
    [{ limit: 10 }, 3, false, true],
    [{ branch: 'new-branch' }, 3, false, false],
  ])('push preview %o', (options, count, hasMore, found) => {
    const preview = pushPreview(options);
    expect((preview.commits as unknown[]).length).toBe(count);
    expect(preview.hasMore).toBe(hasMore);
    expect(preview.targetFound).toBe(found);
  });

  it('pages the history and filters it by a query', () => {
    const page = commitHistory({ offset: 1, limit: 1 });
    expect((page.commits as { summary: string }[]).map((c) => c.summary)).toEqual(['Wire the bridge']);
    expect(page.hasMore).toBe(false);
    expect(commitHistory({ query: 'nothing like it' }).total).toBe(0);
  });

  it('gives another JSON path a one-line change', () => {
    expect(fileDiff('config/app.json')).toMatchObject({
      language: 'json',
      originalContent: 'previous content\n',
      modifiedContent: 'updated content\n',
    });
  });

  it('sends the change as the diff text the dialog draws, with the file’s own status', () => {
    expect(fileDiff('config/app.json').diff).toContain('@@ -1 +1 @@\n-previous content\n+updated content\n');
    const renamed = fileDiff('src/lib/bridge/index.ts');
    expect(renamed).toMatchObject({ status: 'renamed', previousPath: 'src/lib/bridge/bridge.ts' });
    expect(renamed.diff).toContain('@@ -2 +2 @@\n-const value = 1;\n+const value = 2;\n');
  });
});
