// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORE_KEY } from './modelChatData';
import type { ApiChatReply, ApiChatStreamEvent } from '../../bridge/contract.gen';
import type { AppSettings } from '../../bridge/types';
import { partly } from '../../partly';
import { mockBridge } from '../testSupport';
import { createPageStore } from '../store';
import { activeModelChat, currentModelChatOption } from './selectors';

const provider = {
  id: 'oa',
  serviceType: 'openaiCompatible' as const,
  name: 'oa provider',
  baseUrl: 'http://127.0.0.1:1',
  apiKey: 'sk-test',
  enabled: true,
  models: [{ id: 'gpt-a', name: 'gpt-a', label: null }],
};
const settings = partly<AppSettings>({ modelChatContextTurnLimit: 4, openaiCompatibleProviders: [provider] });

// Reply ids are the server's, unique across the pages of a browser.
let replies = 0;

// Each request answers when the test says so.
function chatStore() {
  const answers: ((content: string) => void)[] = [];
  const streams: ((event: ApiChatStreamEvent) => void)[] = [];
  const mock = mockBridge({
    getSettings: async () => structuredClone(settings),
    onApiChatStream: async (listener: (event: ApiChatStreamEvent) => void) => {
      streams.push(listener);
      return () => {};
    },
    stopApiChatMessage: async () => true,
    sendApiChatMessage: () =>
      new Promise((resolve) =>
        answers.push((content) =>
          resolve(
            partly<ApiChatReply>({
              message: {
                id: `r${(replies += 1)}`,
                role: 'assistant',
                content,
                timestamp: '2026-01-01T00:00:00Z',
              },
            }),
          ),
        ),
      ),
  });
  const handle = createPageStore({ bridge: mock.bridge, inPageWindow: () => false });
  const get = () => handle.store.getState();
  return { ...mock, get, answers, streams };
}

const flush = () => vi.advanceTimersByTimeAsync(20);
const stored = () => JSON.parse(localStorage.getItem(STORE_KEY) ?? 'null');

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe('model chat slice', () => {
  it('sends one question at a time and appends the reply to its conversation, stored', async () => {
    const { get, answers, calls } = chatStore();
    get().openModelChat();
    await flush();
    expect(currentModelChatOption(get())?.modelLabel).toBe('gpt-a');
    expect(get().sendModelChat('  hello  ', [])).toBe(true);
    expect(get().sendModelChat('again', [])).toBe(false);
    expect(get().modelChatLoading).toBe(true);
    expect(get().modelChatPending?.sessionId).toBe(activeModelChat(get())?.id);
    await flush();
    expect(calls.filter((c) => c.cmd === 'sendApiChatMessage')).toHaveLength(1);
    answers[0]('hi there');
    await flush();
    const session = activeModelChat(get());
    expect(session?.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', 'hello'],
      ['assistant', 'hi there'],
    ]);
    expect(session?.title).toBe('hello');
    expect(get().modelChatPending).toBeNull();
    expect(get().modelChatLoading).toBe(false);
    expect(stored().sessions[0].messages).toHaveLength(2);
  });

  it('shows the reply as its deltas join, and a stop asks Quarrow to end that stream', async () => {
    const { get, answers, calls, streams } = chatStore();
    get().openModelChat();
    await flush();
    get().stopModelChat(); // nothing on its way: nothing asked
    get().sendModelChat('hello', []);
    await flush();
    const streamId = get().modelChatPending!.streamId;
    for (const [chunk, reasoning] of [
      ['Let me ', true],
      ['Hi', false],
      ['think', true],
      [' there', false],
    ] as const)
      streams[0]({ streamId, messageId: 'm1', chunk, done: false, ...(reasoning ? { reasoning } : {}) });
    streams[0]({ streamId: 'another', messageId: 'm2', chunk: 'not ours', done: false });
    await flush(); // shown once a frame
    const shown = get().modelChatPending!.message;
    expect(shown.content).toBe('Hi there');
    expect(shown.blocks?.map((b) => b.kind)).toEqual(['reasoning', 'text']);

    get().stopModelChat();
    await flush();
    expect(calls.filter((c) => c.cmd === 'stopApiChatMessage').map((c) => c.args)).toEqual([[streamId]]);
    answers[0]('Hi there');
    await flush();
    expect(activeModelChat(get())?.messages.at(-1)?.content).toBe('Hi there');
    expect(get().modelChatLoading).toBe(false);
  });

  it('drops a reply that answers after the page was left and opened again', async () => {
    const { get, answers } = chatStore();
    const close = get().openModelChat();
    await flush();
    get().sendModelChat('first', []);
    await flush();
    close();
    get().openModelChat();
    await flush();
    // The new opening may send at once: the old request holds nothing back.
    expect(get().modelChatLoading).toBe(false);
    expect(get().sendModelChat('second', [])).toBe(true);
    answers[0]('late answer');
    await flush();
    const contents = activeModelChat(get())?.messages.map((m) => m.content);
    expect(contents).toEqual(['first', 'second']);
    expect(get().modelChatPending?.message.content).toBe('');
  });

  it('deleting the last conversation starts a fresh one and drops its images', async () => {
    const { get } = chatStore();
    get().openModelChat();
    await flush();
    const first = activeModelChat(get())!;
    get().renameModelChat(first.id, '   ');
    get().settleModelChatTitle(first.id, '   ');
    expect(activeModelChat(get())?.title).toBe('New Chat');
    get().newModelChat();
    const second = activeModelChat(get())!;
    expect(get().modelChatStore?.sessions.map((s) => s.id)).toEqual([second.id, first.id]);
    get().deleteModelChat(second.id);
    expect(activeModelChat(get())?.id).toBe(first.id);
    get().deleteModelChat(first.id);
    const fresh = activeModelChat(get())!;
    expect(fresh.id).not.toBe(first.id);
    expect(fresh.defaultSelection).toEqual({
      serviceType: 'openaiCompatible',
      providerId: 'oa',
      modelId: 'gpt-a',
    });
    expect(stored().activeSessionId).toBe(fresh.id);
  });

  it('shows a refused write and keeps the conversations in memory', async () => {
    const { get } = chatStore();
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota exceeded');
    });
    get().openModelChat();
    await flush();
    expect(get().modelChatStorageError).toBe('对话未能保存到本地：quota exceeded');
    get().newModelChat();
    expect(get().modelChatStore?.sessions).toHaveLength(2);
    setItem.mockRestore();
    get().newModelChat();
    expect(get().modelChatStorageError).toBeNull();
  });
});

describe('model chat in two tabs of one browser', () => {
  // Two pages share the browser's storage; the browser tells each of the other's writes.
  async function twoTabs() {
    const a = chatStore();
    const b = chatStore();
    a.get().openModelChat();
    await flush();
    b.get().openModelChat();
    await flush();
    const told = () => window.dispatchEvent(new StorageEvent('storage', { key: STORE_KEY }));
    return { a: a.get, b: b.get, answers: { a: a.answers, b: b.answers }, told };
  }
  const titles = (get: ReturnType<typeof chatStore>['get']) =>
    get().modelChatStore!.sessions.map((s) => s.title);

  it('keeps a question asked in one tab when the other changes its own conversation, and shows it there', async () => {
    const { a, b, answers, told } = await twoTabs();
    a().sendModelChat('asked in A', []);
    await flush();
    answers.a[0]('answered in A');
    await flush();
    told();
    // B had not seen A's question; its own next change keeps it.
    b().newModelChat();
    b().renameModelChat(activeModelChat(b())!.id, 'B’s own');
    told();
    const questions = stored().sessions.flatMap((s: { messages: { content: string }[] }) =>
      s.messages.map((m) => m.content),
    );
    expect(questions).toEqual(['asked in A', 'answered in A']);
    expect(titles(a)).toEqual(titles(b));
    expect(titles(a)).toContain('B’s own');
    expect(activeModelChat(a())!.messages.map((m) => m.content)).toEqual(['asked in A', 'answered in A']);
  });

  it('keeps both sides of one conversation changed in both tabs, and a removal does not undo another tab’s change', async () => {
    const { a, b, answers, told } = await twoTabs();
    const shared = activeModelChat(a())!.id;
    expect(activeModelChat(b())!.id).toBe(shared);
    // Each asks in the same conversation before hearing of the other.
    a().sendModelChat('from A', []);
    b().sendModelChat('from B', []);
    await flush();
    answers.a[0]('reply A');
    answers.b[0]('reply B');
    await flush();
    told();
    const contents = (get: typeof a) =>
      activeModelChat(get())!
        .messages.map((m) => m.content)
        .sort();
    expect(contents(a)).toEqual(['from A', 'from B', 'reply A', 'reply B']);
    expect(contents(b)).toEqual(contents(a));

    // B asks in it again; A, not yet told, removes it: B's question stays, in both tabs.
    a().newModelChat();
    told();
    b().showModelChat(shared);
    b().sendModelChat('still here?', []);
    await flush();
    answers.b[1]('yes');
    await flush();
    a().deleteModelChat(shared);
    told();
    expect(a().modelChatStore!.sessions.some((s) => s.id === shared)).toBe(true);
    expect(b().modelChatStore!.sessions.some((s) => s.id === shared)).toBe(true);
    expect(stored().sessions.find((s: { id: string }) => s.id === shared).messages).toHaveLength(6);
  });
});
