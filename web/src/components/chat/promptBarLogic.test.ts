import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../lib/store/records';
import {
  historyBack,
  historyForward,
  promptHistory,
  promptKeyAction,
  promptPlaceholder,
  ringText,
  tokenCount,
  usageLabel,
  usageSummary,
  type PromptKey,
  type PromptKeyState,
} from './promptBarLogic';

const quiet: PromptKeyState = {
  menuOpen: false,
  menuHasRows: false,
  dropdownOpen: false,
  queued: false,
  streaming: false,
  caretAtStart: false,
  caretAtEnd: false,
  hasSelection: false,
  browsing: false,
};
const key = (k: string, mods: Partial<PromptKey> = {}): PromptKey => ({
  key: k,
  shift: false,
  ctrl: false,
  meta: false,
  alt: false,
  ...mods,
});

describe('prompt bar keys', () => {
  it.each([
    ['Shift+Tab toggles plan mode', key('Tab', { shift: true }), {}, 'togglePlan'],
    ['Shift+Tab is left to an open menu', key('Tab', { shift: true }), { menuOpen: true }, null],
    ['Ctrl+B edits the queued message', key('b', { ctrl: true }), { queued: true }, 'editQueue'],
    ['Cmd+B too', key('b', { meta: true }), { queued: true }, 'editQueue'],
    ['Ctrl+B without a queue is left alone', key('b', { ctrl: true }), {}, null],
    ['Ctrl+Alt+B is not the queue key', key('b', { ctrl: true, alt: true }), { queued: true }, null],
    [
      'a menu with rows takes ArrowUp before history',
      key('ArrowUp'),
      { menuOpen: true, menuHasRows: true, caretAtStart: true },
      'menuUp',
    ],
    ['a menu with rows takes Enter', key('Enter'), { menuOpen: true, menuHasRows: true }, 'menuApply'],
    ['and Tab', key('Tab'), { menuOpen: true, menuHasRows: true }, 'menuApply'],
    ['ArrowUp at position 0 goes back in history', key('ArrowUp'), { caretAtStart: true }, 'historyBack'],
    ['ArrowUp inside the text moves the caret', key('ArrowUp'), {}, null],
    [
      'ArrowUp with a selection moves the caret',
      key('ArrowUp'),
      { caretAtStart: true, hasSelection: true },
      null,
    ],
    [
      'ArrowUp with a dropdown open is not history',
      key('ArrowUp'),
      { caretAtStart: true, dropdownOpen: true },
      null,
    ],
    [
      'ArrowDown at the end while browsing goes forward',
      key('ArrowDown'),
      { caretAtEnd: true, browsing: true },
      'historyForward',
    ],
    ['ArrowDown at the end when not browsing', key('ArrowDown'), { caretAtEnd: true }, null],
    [
      'Escape backs out of a dropdown before interrupting',
      key('Escape'),
      { dropdownOpen: true, streaming: true },
      'backOut',
    ],
    ['Escape while streaming interrupts', key('Escape'), { streaming: true }, 'interrupt'],
    ['Escape otherwise does nothing', key('Escape'), {}, null],
    ['Enter submits', key('Enter'), {}, 'submit'],
    ['Enter while streaming submits (the queue)', key('Enter'), { streaming: true }, 'submit'],
    ['Shift+Enter is a line break', key('Enter', { shift: true }), {}, null],
  ] as const)('%s', (_name, k, state, expected) => {
    expect(promptKeyAction(k, { ...quiet, ...state })).toBe(expected);
  });
});

const msg = (m: Partial<ChatMessage>): ChatMessage => ({
  id: Math.random().toString(36),
  role: 'user',
  cliId: 'codex',
  timestamp: '',
  content: '',
  isStreaming: false,
  ...m,
});

describe('prompt history', () => {
  const history = promptHistory([
    msg({ content: 'first' }),
    msg({ role: 'assistant', content: 'reply' }),
    msg({ content: '   ' }),
    msg({ content: 'second' }),
  ]);

  it('keeps the non-blank user prompts in order', () => {
    expect(history).toEqual(['first', 'second']);
  });

  it('walks back to the first, then forward past the newest to the saved draft', () => {
    const a = historyBack(history, null, 'half written')!;
    expect(a.draft).toBe('second');
    const b = historyBack(history, a.cursor, a.draft)!;
    expect(b.draft).toBe('first');
    const c = historyBack(history, b.cursor, b.draft)!;
    expect(c.draft).toBe('first');
    const d = historyForward(history, c.cursor)!;
    expect(d.draft).toBe('second');
    const e = historyForward(history, d.cursor)!;
    expect(e).toEqual({ cursor: null, draft: 'half written' });
    expect(historyForward(history, null)).toBeNull();
    expect(historyBack([], null, 'x')).toBeNull();
  });
});

describe('placeholder', () => {
  const base = {
    handoffPreparing: false,
    handoffFailed: false,
    streaming: false,
    queued: false,
    routeAuto: false,
  };
  it.each([
    [{ handoffPreparing: true, streaming: true }, '正在准备交接上下文...'],
    [{ handoffFailed: true }, '交接准备失败，请跳过或重新切换 CLI'],
    [{ streaming: true, queued: true }, '响应中，队列已满 · Ctrl+B 编辑队列 · Shift+Enter 换行 · ↑↓ 历史'],
    [{ streaming: true }, '响应中，可继续输入 · Enter 加入队列 · Shift+Enter 换行 · ↑↓ 历史'],
    [
      { routeAuto: true },
      '/指令中心 · @引用文件或文件夹 · #智能体 · !提示词 · Enter 发送 · Shift+Enter 换行 · ↑↓ 历史',
    ],
    [
      {},
      '/指令中心 · @引用文件或文件夹 · #智能体 · !提示词 · $调用技能 · Enter 发送 · Shift+Enter 换行 · ↑↓ 历史',
    ],
  ])('%o', (state, text) => {
    expect(promptPlaceholder({ ...base, ...state })).toBe(text);
  });
});

describe('usage ring', () => {
  it('shows 23% for 45,000 of 200,000 and restarts at a compaction status', () => {
    const before = [msg({ totalTokens: 30000 }), msg({ role: 'assistant', totalTokens: 15000 })];
    const u = usageSummary(before, 'codex', 200000);
    expect(ringText(u)).toBe('23%');
    expect(usageLabel(u, 'codex')).toContain('占 Codex 当前上报的 context window 200,000 tokens 的 23%');

    const compacted = msg({
      role: 'assistant',
      totalTokens: 2000,
      blocks: [{ kind: 'status', level: 'info', text: 'Codex compacted the thread context.' }],
    });
    const after = usageSummary(
      [...before, msg({ cliId: 'claude', totalTokens: 7 }), compacted, msg({ totalTokens: 1000 })],
      'codex',
      200000,
    );
    expect(after.sessionUsage).toBe(3000);
    expect(after.tabUsage).toBe(48007);
    expect(after.messageCount).toBe(5);
    // Each CLI's compaction restarts its own count alone.
    const claudeCompacted = msg({
      role: 'assistant',
      cliId: 'claude',
      totalTokens: 10,
      blocks: [{ kind: 'status', level: 'info', text: 'Claude compacted the thread context.' }],
    });
    const mixed = [...before, msg({ cliId: 'claude', totalTokens: 7 }), claudeCompacted];
    expect(usageSummary(mixed, 'claude', 200000).sessionUsage).toBe(10);
    expect(usageSummary(mixed, 'codex', 200000).sessionUsage).toBe(45000);
  });

  it('restarts at a session restart note and hides the percentage without a window', () => {
    const u = usageSummary(
      [
        msg({ totalTokens: 500 }),
        msg({ role: 'system', content: 'Codex session restarted for this tab.' }),
        msg({ totalTokens: 40 }),
      ],
      'codex',
      0,
    );
    expect(u.sessionUsage).toBe(40);
    expect(ringText(u)).toBe('--');
    expect(usageLabel(u, 'codex')).toBe(
      '当前 session usage 40 tokens。Codex 当前没有返回可用的 context window，因此不显示百分比。当前 tab 累计 usage 为 540 tokens。',
    );
  });

  it.each([
    [Number.NaN, '0'],
    [999.6, '1000'],
    [1234, '1.2K'],
    [99949, '99.9K'],
    [123456, '123K'],
    [2500000, '3M'],
  ])('token count %s reads %s', (n, text) => {
    expect(tokenCount(n)).toBe(text);
  });
});
