import { describe, expect, it } from 'vitest';
import type { CustomPromptTemplate } from '../bridge/types';
import { partly } from '../partly';
import {
  argumentHint,
  expandTemplate,
  insertionText,
  splitArguments,
  visibleTemplates,
} from './promptTemplates';

const template = (
  name: string,
  content: string,
  more: Partial<CustomPromptTemplate> = {},
): CustomPromptTemplate =>
  partly<CustomPromptTemplate>({
    id: name,
    name,
    content,
    scope: 'global',
    ...more,
  });

const review = template('review', 'Review $FILE for $FOCUS; keep $$FILE and $1');
const fix = template('fix', 'Fix $1 now. All: $ARGUMENTS. Cost $$5, $12 and $x.');
const mine = template('mine', 'ws one', { scope: 'workspace', workspaceId: 'ws-1' });
const all = [review, fix, mine];

describe('argument splitting', () => {
  it.each([
    ['a  b', ['a', 'b']],
    ['"two words" x', ['two words', 'x']],
    ['\u201Ctypographic words\u201D', ['typographic words']],
    ['\u2018it is\u2019', ['it is']],
    ['one\\ word', ['one word']],
    ['"it\'s"', ["it's"]],
    ['\'say "hi"\'', ['say "hi"']],
    ['end\\', ['end\\']],
    ['K="a b"', ['K=a b']],
  ])('%s', (input, words) => {
    expect(splitArguments(input)).toEqual(words);
  });
});

describe('hint and insertion', () => {
  it('names variables in order of first appearance', () => {
    expect(argumentHint(review)).toBe('FILE="" FOCUS=""');
    const { text, caret } = insertionText(review);
    expect(text).toBe('/prompts:review FILE="" FOCUS=""');
    expect(text.slice(0, caret!)).toBe('/prompts:review FILE="');
    expect(argumentHint(fix)).toBe('[args]');
    expect(argumentHint(template('t', 'plain', { argumentHint: '  <path> ' }))).toBe('<path>');
    expect(argumentHint(template('t', 'plain'))).toBeNull();
    expect(insertionText(fix)).toEqual({ text: '/prompts:fix', caret: null });
  });
});

describe('expansion', () => {
  it.each([
    ['not a command', 'hello', { kind: 'none' }],
    ['bare prefix', '/prompts:', { kind: 'none' }],
    ['unknown', '/prompts:nope', { kind: 'none' }],
    ['another command', '/plan', { kind: 'none' }],
    [
      'named with quoted values',
      '/prompts:review FILE="a b.ts" FOCUS=\u201Cthe loop\u201D',
      { kind: 'text', text: 'Review a b.ts for the loop; keep $$FILE and $1' },
    ],
    [
      'a later word wins, empty value allowed',
      '/prompts:review FILE=x FOCUS=y FILE=',
      { kind: 'text', text: 'Review  for y; keep $$FILE and $1' },
    ],
    [
      'missing',
      '/prompts:review FILE=x',
      { kind: 'error', message: 'Missing required args for /prompts:review: FOCUS.' },
    ],
    [
      'missing all',
      '/prompts:review',
      { kind: 'error', message: 'Missing required args for /prompts:review: FILE, FOCUS.' },
    ],
    [
      'word without equals',
      '/prompts:review FILE=x oops',
      { kind: 'error', message: "Could not parse /prompts:review: expected key=value but found 'oops'." },
    ],
    [
      'word starting with equals',
      '/prompts:review =x',
      { kind: 'error', message: "Could not parse /prompts:review: expected a name before '=' in '=x'." },
    ],
    [
      'positional',
      '/prompts:fix a.ts "b c"',
      { kind: 'text', text: 'Fix a.ts now. All: a.ts b c. Cost $$5, a.ts2 and $x.' },
    ],
    [
      'positional without args',
      '/prompts:fix',
      { kind: 'text', text: 'Fix  now. All: . Cost $$5, 2 and $x.' },
    ],
  ])('%s', (_name, line, expected) => {
    expect(expandTemplate(line, visibleTemplates(all, 'ws-1'))).toEqual(expected);
  });

  it('leaves out the templates of another workspace', () => {
    expect(expandTemplate('/prompts:mine', visibleTemplates(all, 'ws-1'))).toEqual({
      kind: 'text',
      text: 'ws one',
    });
    expect(expandTemplate('/prompts:mine', visibleTemplates(all, 'ws-2'))).toEqual({ kind: 'none' });
    expect(visibleTemplates(all, null).map((t) => t.name)).toEqual(['review', 'fix']);
  });
});
