import { describe, expect, it } from 'vitest';
import { classifyCliText, cutAtCodePoint, normalizeCliText, splitCliOutput, summaryCut } from './cliText';

describe('normalise and summary cut', () => {
  it.each([
    ['\u001b[31mred\u001b[0m word', 'red word'],
    ['a\r\nb\rc', 'a\nb\nc'],
    ['x\u0000y  \n\n', 'xy'],
    ['\u001bMsaved\u001b\\', 'saved'],
  ])('normalises %j', (input, out) => expect(normalizeCliText(input)).toBe(out));

  it('cuts a 1000-character word to 423 characters and collapses white space', () => {
    expect(summaryCut('x'.repeat(1000))).toHaveLength(423);
    expect(summaryCut('  a \n\t b  ')).toBe('a b');
    expect(summaryCut('abcdef   ghi', 7)).toBe('abcdef...');
  });

  it('never cuts a surrogate pair in two', () => {
    const emoji = '😀'; // two UTF-16 units
    const text = 'x'.repeat(419) + emoji + 'tail';
    const cut = summaryCut(text);
    expect(cut).toBe('x'.repeat(419) + '...');
    expect(/[\ud800-\udbff](?![\udc00-\udfff])/.test(cut)).toBe(false); // no lone lead surrogate
    expect(summaryCut('x'.repeat(418) + emoji + 'tail')).toBe('x'.repeat(418) + emoji + '...');
    expect(cutAtCodePoint(emoji.repeat(3), 3)).toBe(emoji);
    expect(cutAtCodePoint('ab', 5)).toBe('ab');
  });
});

describe('classify', () => {
  const logLines = (n: number, total: number) =>
    Array.from({ length: total }, (_, i) => (i < n ? `$ cmd ${i}` : `plain line ${i}`)).join('\n');
  it.each([
    ['empty', '  \n ', 'plain'],
    ['heading on the fifth line', '$ a\n$ b\n$ c\n$ d\n## Title', 'markdown'],
    ['two of five lines log-like', logLines(2, 5), 'log'],
    ['two of four lines log-like', logLines(2, 4), 'plain'],
    ['wide aligned columns', Array.from({ length: 5 }, (_, i) => `name${i}    value`).join('\n'), 'log'],
    ['prose', 'Just one sentence.', 'plain'],
  ])('%s', (_name, text, format) => expect(classifyCliText(text)).toBe(format));
});

describe('split', () => {
  it('joins tree continuations into one command block', () => {
    const { blocks, hasSpecialBlocks } = splitCliOutput('Ran npm test\n  └ --watch');
    expect(blocks).toEqual([
      { kind: 'command', label: 'npm', command: 'npm test --watch', raw: 'Ran npm test\n  └ --watch' },
    ]);
    expect(hasSpecialBlocks).toBe(true);
    expect(splitCliOutput('Ran ls src/\n  │ lib').blocks[0]).toMatchObject({ command: 'ls src/lib' });
  });

  it.each([
    [
      'Edited src/a.ts (+3 -1)',
      { kind: 'edit', verb: 'Edited', path: 'src/a.ts', additions: 3, deletions: 1 },
    ],
    [
      'Viewed README.md',
      { kind: 'edit', verb: 'Viewed', path: 'README.md', additions: null, deletions: null },
    ],
    ['Usage: tool [opts]', { kind: 'status', level: 'error', text: 'Usage: tool [opts]' }],
    [
      'error: broken\n    at file\nwarning: careful',
      { kind: 'status', level: 'warning', text: 'error: broken\n    at file\nwarning: careful' },
    ],
  ])('%j gives one block', (text, block) => {
    const { blocks } = splitCliOutput(text);
    expect(blocks).toHaveLength(1);
    expect(blocks[0]).toMatchObject(block);
  });

  it('keeps a PowerShell prompt and the log lines after it in one log block, and prose apart', () => {
    const text = 'Intro words here.\n\nPS C:\\work> dir\n$ next\n├ tree';
    const { blocks, hasSpecialBlocks } = splitCliOutput(text);
    expect(blocks).toEqual([
      { kind: 'text', text: 'Intro words here.', format: 'plain' },
      { kind: 'log', text: 'PS C:\\work> dir\n$ next\n├ tree' },
    ]);
    expect(hasSpecialBlocks).toBe(true);
  });

  it('treats prose alone as one block and sets no special flag', () => {
    expect(splitCliOutput('# Title\n\n- item')).toEqual({
      blocks: [
        { kind: 'text', text: '# Title', format: 'markdown' },
        { kind: 'text', text: '- item', format: 'markdown' },
      ],
      hasSpecialBlocks: false,
    });
  });
});
