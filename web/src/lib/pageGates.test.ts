import { existsSync, readFileSync } from 'node:fs';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';
// @ts-expect-error the lint's table is plain JavaScript, read as ESLint reads it
import { gateRuleIds, oversized, pageGates } from '../../lint/pageGates.js';

interface Gate {
  name: string;
  section: string;
  refuses: [string, string][];
  passes: [string, string][];
}

// Each gate of the page's lint against the code it carries: every snippet is linted as the file
// it names, and counts as refused when the gate's own rule speaks. A probe file does not exist, so
// the type checker reads it as a file of the page's project.
const eslint = new ESLint({
  cwd: new URL('../..', import.meta.url).pathname,
  overrideConfig: {
    languageOptions: {
      parserOptions: {
        projectService: {
          allowDefaultProject: ['src/*/probe*.ts?(x)', 'src/*/*/probe*.ts?(x)', 'src/*/*/*/probe*.ts?(x)'],
          defaultProject: 'tsconfig.json',
          // Probes in a dozen folders; each is a few lines.
          maximumDefaultProjectFileMatchCount_THIS_WILL_SLOW_DOWN_LINTING: 32,
        },
      },
    },
  },
});

const web = new URL('../../', import.meta.url);

async function refusals(gate: Gate, filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(`${code}\n`, { filePath });
  // The type checker keeps what it was last given for a file: a real file linted as a snippet
  // gets its own text back, so the next snippet's imports read the page as it is.
  const real = new URL(filePath, web);
  if (existsSync(real)) await eslint.lintText(readFileSync(real, 'utf8'), { filePath });
  const fatal = result.messages.find((m) => m.fatal);
  if (fatal) throw new Error(`${filePath}: ${fatal.message}`);
  const ids: string[] = gateRuleIds(gate);
  return result.messages.filter((m) => m.ruleId && ids.includes(m.ruleId)).map((m) => m.message);
}

const gates = pageGates as Gate[];

// The first lint loads the parser, the type checker and every plugin: seconds on a busy machine.
describe('the page gates', { timeout: 120_000 }, () => {
  it.each(gates.map((gate) => [gate.name, gate] as const))(
    '%s refuses its breaches and passes its lines',
    async (_name, gate) => {
      expect(gate.refuses.length * gate.passes.length).toBeGreaterThan(0);
      for (const [file, code] of gate.refuses)
        expect(await refusals(gate, file, code), `${file}:\n${code}`).not.toHaveLength(0);
      for (const [file, code] of gate.passes)
        expect(await refusals(gate, file, code), `${file}:\n${code}`).toEqual([]);
    },
  );
});

// A file leaves the list of those still over a size when it is split, or the list would let it
// grow back unseen.
it('lists as oversized only files that are there, and files only while they are over', () => {
  const lines = (file: string) => readFileSync(new URL(file, web), 'utf8').split('\n').length;
  for (const file of oversized.functions as string[]) expect(existsSync(new URL(file, web)), file).toBe(true);
  for (const file of oversized.files as string[]) expect(lines(file), file).toBeGreaterThan(400);
});
