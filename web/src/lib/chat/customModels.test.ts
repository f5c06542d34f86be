// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { mergeCustomModels, parseCustomModels, readCustomModels, writeCustomModels } from './customModels';

afterEach(() => localStorage.clear());

describe('custom model lists', () => {
  it.each([
    ['not json', '{', []],
    ['not a list', '{"id":"a"}', []],
    [
      'entries without a usable id dropped, the rest trimmed',
      JSON.stringify([
        { id: 'x'.repeat(300) },
        { id: 42 },
        { id: '   ' },
        'text',
        { id: ' gpt-x ', label: '  ', description: ' fast ' },
        { id: 'o1', label: 'O One' },
      ]),
      [
        { id: 'gpt-x', label: 'gpt-x', description: 'fast' },
        { id: 'o1', label: 'O One' },
      ],
    ],
  ])('%s', (_, raw, models) => {
    expect(parseCustomModels(raw)).toEqual(models);
  });

  it('copies an older list once to the new key and announces it', () => {
    const seen: string[] = [];
    const listen = (e: Event) => seen.push((e as CustomEvent<{ key: string }>).detail.key);
    window.addEventListener('localStorageChange', listen);
    localStorage.setItem('velmark-codex-custom-models', JSON.stringify([{ id: 'v' }]));
    localStorage.setItem('tindor-codex-custom-models', JSON.stringify([{ id: 't' }]));
    expect(readCustomModels('codex')).toEqual([{ id: 't', label: 't' }]);
    expect(localStorage.getItem('codex-custom-models')).toBe('[{"id":"t","label":"t"}]');
    localStorage.setItem('tindor-codex-custom-models', JSON.stringify([{ id: 'changed' }]));
    expect(readCustomModels('codex')).toEqual([{ id: 't', label: 't' }]);
    writeCustomModels('claude', [{ id: 'c', label: 'C' }]);
    expect(seen).toEqual(['codex-custom-models', 'claude-custom-models']);
    window.removeEventListener('localStorageChange', listen);
  });

  it('skips an empty older list for the next older one', () => {
    localStorage.setItem('tindor-gemini-custom-models', '[]');
    localStorage.setItem('velmark-gemini-custom-models', JSON.stringify([{ id: 'g' }]));
    expect(readCustomModels('gemini')).toEqual([{ id: 'g', label: 'g' }]);
  });
});

describe('merging custom models into reported options', () => {
  const reported = {
    supported: true,
    options: [
      { value: 'a', label: 'A', description: 'first', source: 'runtime' },
      { value: 'b', label: 'B', source: 'runtime' },
    ],
    note: 'Probed.',
  };

  it('replaces a reported option in place and appends the others', () => {
    const merged = mergeCustomModels(reported, [
      { id: 'b', label: '' },
      { id: 'z', label: 'Zed' },
    ]);
    expect(merged?.options).toEqual([
      reported.options[0],
      {
        value: 'b',
        label: 'B',
        description: 'Added from Vendor settings > Plugin Models.',
        source: 'custom',
      },
      {
        value: 'z',
        label: 'Zed',
        description: 'Added from Vendor settings > Plugin Models.',
        source: 'custom',
      },
    ]);
    expect(merged?.note).toBe('Probed. Includes 2 custom models from Vendor settings.');
  });

  it.each([
    [null, [], null],
    [null, [{ id: 'm', label: 'm' }], 'Includes 1 custom model from Vendor settings.'],
    [reported, [], 'Probed.'],
  ])('notes %j with %j', (group, custom, note) => {
    const merged = mergeCustomModels(group, custom);
    expect(merged === null ? null : merged.note).toBe(note);
    if (merged && !group) expect(merged.supported).toBe(true);
  });
});
