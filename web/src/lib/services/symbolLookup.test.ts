import { afterEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({
  getCodeIntelDefinition: vi.fn(),
  getCodeIntelReferences: vi.fn(),
  searchWorkspaceText: vi.fn(),
}));
vi.mock('../bridge', () => ({ bridge: fake }));

import { fallbackLookup, lookupSymbol } from './symbolLookup';

const workspace = { id: 'w', rootPath: '/r' };
const at = { filePath: 'src/a.ts', line: 4, character: 2 };
const location = (path: string, line: number, character: number) => ({
  path,
  uri: `file:///r/${path}`,
  range: { start: { line, character }, end: { line, character: character + 5 } },
});
const found = {
  matchCount: 1,
  files: [{ path: 'b.ts', matches: [{ line: 7, column: 3, preview: 'greet()' }] }],
};
const none = { matchCount: 0, files: [] };

afterEach(() => vi.resetAllMocks());

describe('symbol lookup', () => {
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

  it.each([
    {
      name: 'code intelligence answers: its places, one-based, and no search',
      intel: async () => ({ result: [location('src/a.ts', 0, 9), location('src/b.ts', 11, 0)] }),
      search: async () => found,
      want: {
        source: 'code-intel',
        error: null,
        rows: [
          { key: 'src/a.ts:1:10:0', path: 'src/a.ts', line: 1, column: 10 },
          { key: 'src/b.ts:12:1:1', path: 'src/b.ts', line: 12, column: 1 },
        ],
      },
      searched: false,
    },
    {
      name: 'code intelligence finds nothing: the text search answers',
      intel: async () => ({ result: [] }),
      search: async () => found,
      want: {
        source: 'search-fallback',
        error: null,
        rows: [{ key: 'b.ts:7:3', path: 'b.ts', line: 7, column: 3, preview: 'greet()' }],
      },
      searched: true,
    },
    {
      name: 'code intelligence fails and the search finds nothing: its failure is told',
      intel: async () => Promise.reject(new Error('no language server')),
      search: async () => none,
      want: { source: 'search-fallback', error: 'no language server', rows: [] },
      searched: true,
    },
    {
      name: 'both find nothing: the kind says what is missing',
      intel: async () => ({ result: [] }),
      search: async () => none,
      want: { source: 'search-fallback', error: 'No references found.', rows: [] },
      searched: true,
    },
    {
      name: 'the search fails: its text, never a throw',
      intel: async () => ({ result: [] }),
      search: async () => Promise.reject(' '),
      want: { source: 'search-fallback', error: 'Unable to search the workspace.', rows: [] },
      searched: true,
    },
  ])('$name', async ({ intel, search, want, searched }) => {
    fake.getCodeIntelReferences.mockImplementation(intel);
    fake.searchWorkspaceText.mockImplementation(search);
    const results = await lookupSymbol(workspace, 'references', 'greet', at);
    expect(results).toEqual({ kind: 'references', symbol: 'greet', loading: false, ...want });
    expect(fake.getCodeIntelReferences).toHaveBeenCalledWith('w', { ...at, includeDeclaration: false });
    expect(fake.searchWorkspaceText.mock.calls.length > 0).toBe(searched);
  });

  it('without a place in a file only the text search is asked', async () => {
    fake.searchWorkspaceText.mockResolvedValue(none);
    const results = await lookupSymbol(workspace, 'definition', 'greet', null);
    expect(results.error).toBe('No definition candidates found.');
    expect(fake.getCodeIntelDefinition).not.toHaveBeenCalled();
    expect(fake.searchWorkspaceText).toHaveBeenCalledTimes(4);
    expect(fake.searchWorkspaceText.mock.calls[0].slice(0, 1)).toEqual(['/r']);
  });
});
