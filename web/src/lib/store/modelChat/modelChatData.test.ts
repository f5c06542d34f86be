import { describe, expect, it } from 'vitest';
import { normalizeProviderSettings } from '../../providers';
import {
  buildOptions,
  durationLabel,
  NOTHING_JOINED,
  findInlineImages,
  joinChunk,
  joinedMessage,
  mergeStreamEvent,
  normalizeMessage,
  readStore,
  removeInlineImages,
  requestWindow,
  resolveSelection,
  serializeStore,
  suggestedImageName,
  tokenChip,
  type ModelChatMessage,
} from './modelChatData';
import { splitReasoning } from '../../chat/thinkTags';
import type { ApiChatStreamEvent } from '../../bridge/types';

const settings = normalizeProviderSettings({
  openaiCompatibleProviders: [
    { id: 'old', enabled: false, models: [{ id: 'm-old' }] },
    { id: 'new', enabled: true, models: [{ id: 'm1', label: 'Model One' }, { id: 'm2' }] },
  ],
  claudeProviders: [{ id: 'c', enabled: true, models: [] }],
});
const options = buildOptions(settings);

const message = (over: Partial<ModelChatMessage>) =>
  normalizeMessage({ id: 'x', role: 'user', content: 'q', timestamp: 't', ...over }) as ModelChatMessage;

describe('options and selections', () => {
  it('lists enabled providers in type order, models in provider order', () => {
    expect(options.map((o) => o.key)).toEqual([
      'openaiCompatible::new::m1',
      'openaiCompatible::new::m2',
      'claude::c::claude-sonnet-4-20250514',
      'claude::c::claude-3-7-sonnet-20250219',
    ]);
    expect(options[0].modelLabel).toBe('Model One');
  });

  it.each([
    ['no selection', null, 'openaiCompatible::new::m1'],
    [
      'a replaced provider, known model',
      { serviceType: 'openaiCompatible', providerId: 'old', modelId: 'm2' },
      'openaiCompatible::new::m2',
    ],
    [
      'a replaced provider, unknown model',
      { serviceType: 'openaiCompatible', providerId: 'old', modelId: 'm-old' },
      'openaiCompatible::new::m1',
    ],
    [
      'a type with no enabled provider',
      { serviceType: 'gemini', providerId: 'g', modelId: 'x' },
      'openaiCompatible::new::m1',
    ],
  ] as const)('resolves %s', (_, selection, key) => {
    const resolved = resolveSelection(selection, settings, options);
    expect(`${resolved?.serviceType}::${resolved?.providerId}::${resolved?.modelId}`).toBe(key);
  });
});

describe('the stored conversations', () => {
  it('reads the older layout, drops invalid entries and keeps a known active id', () => {
    const raw = JSON.stringify({
      activeSessionId: 's2',
      sessions: [
        7,
        {
          id: 's1',
          serviceType: 'claude',
          messages: [
            { role: 'user', content: 'hello there' },
            { role: 'bot', content: 'x' },
          ],
        },
        {
          id: 's2',
          title: ' Mine ',
          defaultSelection: { serviceType: 'openaiCompatible', providerId: 'new', modelId: 'm2' },
        },
      ],
    });
    const store = readStore(raw, settings, options);
    expect(store.activeSessionId).toBe('s2');
    const [s1, s2] = store.sessions;
    expect(s1.title).toBe('hello there');
    expect(s1.messages).toHaveLength(1);
    expect(s1.defaultSelection).toEqual({
      serviceType: 'claude',
      providerId: 'c',
      modelId: 'claude-sonnet-4-20250514',
    });
    expect(s1.messages[0].generationMeta?.serviceType).toBe('claude');
    expect(s2.title).toBe('Mine');
  });

  it.each([null, '{not json', '{"sessions":[1,2]}'])('starts one new conversation from %j', (raw) => {
    const store = readStore(raw, settings, options);
    expect(store.sessions).toHaveLength(1);
    expect(store.sessions[0].title).toBe('New Chat');
    expect(store.activeSessionId).toBe(store.sessions[0].id);
    expect(store.sessions[0].id).toMatch(/^api-session-/);
  });

  it('keeps image names and media types but not their bytes', () => {
    const withImage = message({
      attachments: [
        { kind: 'image', fileName: 'a.png', mediaType: 'image/png', source: 'data:image/png;base64,AAAA' },
      ],
    } as never);
    const stored = serializeStore({
      activeSessionId: 's',
      sessions: [
        {
          id: 's',
          title: 't',
          defaultSelection: null,
          messages: [withImage],
          createdAt: 'c',
          updatedAt: 'u',
        },
      ],
    });
    expect(stored).not.toContain('base64');
    const back = readStore(stored, settings, options).sessions[0].messages[0];
    expect(back.attachments?.[0]).toMatchObject({ kind: 'image', fileName: 'a.png', mediaType: 'image/png' });
  });
});

describe('reasoning in replies', () => {
  it.each([
    [
      '<think>\nplan it\n</think>\n\nThe answer.',
      'The answer.',
      [
        ['reasoning', 'plan it'],
        ['text', 'The answer.'],
      ],
    ],
    [
      'Start <think>still thinking',
      'Start',
      [
        ['text', 'Start'],
        ['reasoning', 'still thinking'],
      ],
    ],
    ['plain reply', 'plain reply', [['text', 'plain reply']]],
  ])('splits %j', (raw, content, blocks) => {
    const split = splitReasoning(raw);
    expect(split.content).toBe(content);
    expect(split.blocks.map((b) => [b.kind, 'text' in b ? b.text : ''])).toEqual(blocks);
  });

  it('replaces the streamed reply with each event and splits it anew', () => {
    const pending = message({ role: 'assistant', content: '', id: 'api-msg-1', blocks: [] } as never);
    const first = mergeStreamEvent(pending, {
      streamId: 's',
      messageId: '',
      rawContent: '<think>hm',
      chunk: 'x',
    });
    expect(first.blocks?.map((b) => b.kind)).toEqual(['reasoning']);
    const second = mergeStreamEvent(first, {
      messageId: 'native-1',
      rawContent: '<think>hm</think>Yes',
      totalTokens: 5,
    });
    expect([second.id, second.content, second.totalTokens]).toEqual(['native-1', 'Yes', 5]);
    expect(second.blocks?.map((b) => b.kind)).toEqual(['reasoning', 'text']);
  });
});

describe('joining the streamed deltas', () => {
  const pending = message({ role: 'assistant', content: '', id: 'api-msg-1', blocks: [] } as never);
  // The reply shown after the events, from `message` and what was joined before.
  const join = (events: Partial<ApiChatStreamEvent>[], message = pending, before = NOTHING_JOINED) => {
    const joined = events.reduce(joinChunk, before);
    return { joined, message: joinedMessage(message, joined, events.at(-1) ?? {}) };
  };

  it.each([
    ['answer pieces', [{ chunk: 'Hel' }, { chunk: 'lo' }], 'Hello', 'Hello', [['text', 'Hello']]],
    [
      'reasoning and answer interleaved, as one provider event may give both',
      [
        { chunk: 'Let me ', reasoning: true },
        { chunk: 'Hi' },
        { chunk: 'think', reasoning: true },
        { chunk: ' there' },
      ],
      '<think>\nLet me think\n</think>\n\nHi there',
      'Hi there',
      [
        ['reasoning', 'Let me think'],
        ['text', 'Hi there'],
      ],
    ],
    [
      'reasoning alone',
      [{ chunk: ' hm ', reasoning: true }],
      '<think>\nhm\n</think>',
      '',
      [['reasoning', 'hm']],
    ],
    [
      'think tags inside the answer itself',
      [{ chunk: '<think>a' }, { chunk: '</think>b' }],
      '<think>a</think>b',
      'b',
      [
        ['reasoning', 'a'],
        ['text', 'b'],
      ],
    ],
  ] as const)('%s', (_, events, raw, content, blocks) => {
    const { message: joined } = join(events as unknown as Partial<ApiChatStreamEvent>[]);
    expect(joined.rawContent).toBe(raw);
    expect(joined.content).toBe(content);
    expect(joined.blocks?.map((b) => [b.kind, 'text' in b ? b.text : ''])).toEqual(blocks);
  });

  it('finds the format anew as the text grows, keeps the counts, and the last event replaces it', () => {
    const plain = join([{ chunk: 'Title', messageId: 'native-1', promptTokens: 3 }]);
    expect([plain.message.id, plain.message.contentFormat, plain.message.promptTokens]).toEqual([
      'native-1',
      'plain',
      3,
    ]);
    const grown = join([{ chunk: '\n\n# Head\n\n- a\n- b\n' }], plain.message, plain.joined);
    expect(grown.message.content).toBe('Title\n\n# Head\n\n- a\n- b');
    expect(grown.message.contentFormat).toBe('markdown');
    expect(grown.message.promptTokens).toBe(3);
    const done = mergeStreamEvent(grown.message, {
      done: true,
      chunk: '',
      rawContent: 'Final',
      content: 'Final',
      contentFormat: 'plain',
      blocks: [{ kind: 'text', text: 'Final', format: 'plain' }],
      totalTokens: 9,
    });
    expect([done.content, done.contentFormat, done.totalTokens]).toEqual(['Final', 'plain', 9]);
  });
});

describe('the request window', () => {
  it('sends system messages, the last four earlier ones and the question; never errors or empties', () => {
    const earlier = Array.from({ length: 10 }, (_, i) =>
      message({ id: `m${i}`, role: i % 2 ? 'assistant' : 'user', content: `m${i}` }),
    );
    const list = [
      message({ id: 'sys', role: 'system', content: 'be brief' }),
      ...earlier,
      message({ id: 'err', role: 'assistant', content: 'failed', error: true }),
      message({ id: 'empty', content: '   ' }),
      message({ id: 'q', content: ' question ' }),
    ];
    const sent = requestWindow(list, 4);
    expect(sent.map((m) => m.id)).toEqual(['sys', 'm6', 'm7', 'm8', 'm9', 'q']);
    expect(sent.at(-1)?.content).toBe('question');
    expect(requestWindow(list, 'x').length).toBe(6);
    expect(requestWindow(list, 2.7).map((m) => m.id)).toEqual(['sys', 'm8', 'm9', 'q']);
  });
});

describe('inline images', () => {
  const png = 'data:image/png;base64,iVBORw0KGgo=';
  it('counts a repeated data URL once, the Markdown form first', () => {
    const text = `Here:\n\n![a/b chart](${png})\n\n\n\nagain ${png}\n\n![](data:image/jpeg;base64,/9j/4A==)`;
    const images = findInlineImages(text);
    expect(images.map((i) => [i.mediaType, i.alt])).toEqual([
      ['image/png', 'a/b chart'],
      ['image/jpeg', null],
    ]);
    expect(removeInlineImages(text)).toBe('Here:\n\nagain');
  });

  it.each([
    ['a/b chart', 'image/png', 1, 'a-b-chart.png'],
    [null, 'image/png', 1, 'model-generated-image-1.png'],
    ['  photo one.jpeg ', 'image/jpeg', 2, 'photo-one.jpeg'],
    ['***', 'image/svg+xml', 3, 'model-generated-image-3.svg'],
  ])('names alt %j of %s as %s', (alt, type, index, name) => {
    expect(suggestedImageName(alt, type, index)).toBe(name);
  });
});

describe('chips', () => {
  it.each([
    [61000, '1m 1s'],
    [9500, '9.5s'],
    [750, '750ms'],
    [0, null],
  ])('duration %d ms reads %s', (ms, text) => {
    expect(durationLabel(ms)).toBe(text);
  });

  it('sums prompt and completion when there is no total', () => {
    expect(tokenChip(message({ promptTokens: 3, completionTokens: 4 } as never))).toEqual({
      text: '7 tok',
      title: 'Prompt 3 · Completion 4 · Total 7',
    });
  });
});
