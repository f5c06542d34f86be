import { describe, expect, it } from 'vitest';
import { historyKey, type HistoryState } from './composerHistory';

const history = ['first', 'second'];
const idle: HistoryState = { position: null, saved: '' };
const at = (position: number, saved = 'draft'): HistoryState => ({ position, saved });
const key = (
  k: string,
  text: string,
  caret = text.length,
  extra: Partial<{ modifiers: boolean; end: number }> = {},
) => ({
  key: k,
  text,
  modifiers: extra.modifiers ?? false,
  selectionStart: caret,
  selectionEnd: extra.end ?? caret,
});

describe('composer history keys', () => {
  it.each([
    [
      'ArrowUp on blank text recalls the newest',
      idle,
      key('ArrowUp', ''),
      { text: 'second', state: at(1, '') },
    ],
    [
      'ArrowUp with the caret on the first line',
      idle,
      key('ArrowUp', 'draft\nmore', 2),
      { text: 'second', state: at(1, 'draft\nmore') },
    ],
    [
      'ArrowUp with the caret on the second line moves the caret',
      idle,
      key('ArrowUp', 'draft\nmore', 8),
      null,
    ],
    [
      'ArrowUp before the oldest stays there',
      at(0),
      key('ArrowUp', 'first'),
      { text: 'first', state: at(0) },
    ],
    ['ArrowUp with text selected', idle, key('ArrowUp', 'abc', 0, { end: 2 }), null],
    ['ArrowUp with a modifier', idle, key('ArrowUp', '', 0, { modifiers: true }), null],
    [
      'ArrowDown past the newest restores the draft',
      at(1),
      key('ArrowDown', 'second'),
      { text: 'draft', state: idle },
    ],
    ['ArrowDown to a newer one', at(0), key('ArrowDown', 'first'), { text: 'second', state: at(1) }],
    ['ArrowDown when not browsing', idle, key('ArrowDown', ''), null],
    [
      'Escape while browsing restores the draft',
      at(0),
      key('Escape', 'first'),
      { text: 'draft', state: idle },
    ],
    ['another key', at(0), key('a', 'first'), null],
  ])('%s', (_, state, input, expected) => {
    expect(historyKey(history, state, input)).toEqual(expected);
  });

  it('recalls nothing with an empty history', () => {
    expect(historyKey([], idle, key('ArrowUp', ''))).toBeNull();
  });
});
