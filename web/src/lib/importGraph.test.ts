import { describe, expect, it } from 'vitest';
// @ts-expect-error the check is plain JavaScript, run by scripts/check as node runs it
import { circles, importGraph } from '../../lint/importGraph.js';

// The import-graph check over small trees held in memory: a circle is found whatever kind of
// import closes it, and a tree without one passes.
function circlesIn(files: Record<string, string>): string[][] {
  const graph = importGraph(Object.keys(files), (f: string) => files[f]);
  return circles(graph);
}

describe('the import-graph check', () => {
  it.each([
    ['values', { '/s/a.ts': "import { b } from './b';", '/s/b.ts': "import { a } from './a';" }],
    [
      'types alone',
      { '/s/a.ts': "import type { B } from './b';", '/s/b.ts': "import type { A } from './a';" },
    ],
    [
      'a type re-export and an import() through three files',
      {
        '/s/store/kit.ts': "export type { Page } from './page';",
        '/s/store/page.ts': "import type { S } from './settings/state';",
        '/s/store/settings/state.ts': "export const load = () => import('../kit');",
      },
    ],
    [
      'a folder index',
      { '/s/a/index.ts': "import { b } from '../b';", '/s/b.ts': "import { a } from './a';" },
    ],
  ])('finds a circle closed by %s', (_what, files) => {
    const found = circlesIn(files);
    expect(found).toHaveLength(1);
    expect(found[0][0]).toBe(found[0][found[0].length - 1]);
  });

  it('passes a tree whose imports only go down, packages and missing files aside', () => {
    expect(
      circlesIn({
        '/s/a.ts': "import type { B } from './b';\nimport { c } from './c';\nimport React from 'react';",
        '/s/b.ts': "import { c } from './c';\nimport { gone } from './gone';",
        '/s/c.ts': '// a comment naming import("./a") is no import\nexport const c = 1;',
      }),
    ).toEqual([]);
  });
});
