import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

// The lint keeps CLIs named only in their rows: each snippet is linted as a file of the page and
// refused exactly when it names a CLI the way a branch, a list or a union would.
const eslint = new ESLint({ cwd: new URL('../..', import.meta.url).pathname });

async function refusals(code: string, filePath = 'src/lib/store/probe.ts'): Promise<number> {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages.filter((m) => m.ruleId === 'no-restricted-syntax').length;
}

// The first lint loads the parser and every plugin: seconds on a busy machine.
describe('the CLI naming lint', { timeout: 60000 }, () => {
  it.each([
    ['a comparison', "export const f = (x: string) => x === 'gemini';", 1],
    ['a comparison the other way round', "export const f = (x: string) => 'claude' != x;", 1],
    [
      'a case',
      "export function f(x: string) {\n  switch (x) {\n    case 'codex':\n      return 1;\n  }\n  return 0;\n}",
      1,
    ],
    ['a union of CLI ids', "export type T = 'gemini' | 'codex';", 1],
    ['a list naming Codex and another CLI', "export const l = ['claude', 'codex'];", 1],
    [
      'the service types, which share two names',
      "export const l = ['openaiCompatible', 'claude', 'gemini'];",
      0,
    ],
    [
      'a union beside the CLI ids',
      "import type { CliId } from '../clis';\nexport type S = CliId | 'auto';",
      0,
    ],
    [
      'a fact asked of the row',
      "import { cliHas } from '../clis';\nexport const f = (x: string) => cliHas(x, 'picksSpeed');",
      0,
    ],
    ['a table keyed by id', 'export const t = { codex: 1, claude: 2 };', 0],
  ])('%s', async (_what, code, refused) => {
    expect(await refusals(`${code}\n`)).toBe(refused);
  });

  it('lets the views that draw one CLI apart, and tests, compare an id', async () => {
    const code = "export const f = (x: string) => x === 'codex';\n";
    expect(await refusals(code)).toBe(1);
    expect(await refusals(code, 'src/pages/settings/cli/McpSettings.tsx')).toBe(0);
    expect(await refusals(code, 'src/lib/store/probe.test.ts')).toBe(0);
  });
});
