import { describe, expect, it } from 'vitest';
import {
  formatModelsText,
  maskApiKey,
  normalizeProviderSettings,
  parseModelsText,
  providerInitials,
  providersOf,
} from '.';

describe('provider lists', () => {
  it('keeps only the first enabled provider of a type and fills blank fields', () => {
    const settings = normalizeProviderSettings({
      openaiCompatibleProviders: [
        { id: ' a ', enabled: true, models: [] },
        'not an object',
        {
          id: 'b',
          enabled: true,
          name: ' Second ',
          websiteUrl: '',
          models: [{ name: 'm1' }, { label: 'no id' }],
        },
      ],
      other: 1,
    });
    const [a, b] = providersOf(settings, 'openaiCompatible');
    expect(providersOf(settings, 'openaiCompatible')).toHaveLength(2);
    expect([a.id, a.enabled, b.enabled]).toEqual(['a', true, false]);
    expect(a.name).toBe('OpenAI Provider');
    expect(a.models.map((m) => m.id)).toEqual(['gpt-4.1', 'gpt-4.1-mini']);
    expect(b.models).toEqual([{ id: 'm1', name: 'm1', label: null }]);
    expect([b.name, b.websiteUrl]).toEqual(['Second', '']);
    expect(settings.other).toBe(1);
    expect(providersOf(settings, 'gemini')).toEqual([]);
  });
});

describe('models text', () => {
  it.each([
    ['gpt-x | GPT X | extra', [{ id: 'gpt-x', name: 'gpt-x', label: 'GPT X' }]],
    [
      '| label only\n\n  plain  \r\nsecond |  ',
      [
        { id: 'plain', name: 'plain', label: null },
        { id: 'second', name: 'second', label: null },
      ],
    ],
  ])('parses %j', (text, models) => {
    expect(parseModelsText(text)).toEqual(models);
  });

  it('formats labelled and bare models one a line', () => {
    expect(formatModelsText(parseModelsText('a | A\nb'))).toBe('a | A\nb');
  });
});

describe('card figures', () => {
  it.each([
    ['', '未填写'],
    ['12345678', '••••••••'],
    ['123456789', '1234••••6789'],
  ])('masks %j as %j', (key, masked) => {
    expect(maskApiKey(key)).toBe(masked);
  });

  it.each([
    ['acme ai gateway', 'AA'],
    ['   ', 'PR'],
  ])('initials of %j', (name, initials) => {
    expect(providerInitials(name)).toBe(initials);
  });
});
