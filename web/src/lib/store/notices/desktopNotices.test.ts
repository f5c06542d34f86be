import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  completionNoticeText,
  formatDuration,
  notifyTurnCompletion,
  resetFocusTrackerForTests,
  type CompletionNotice,
} from './desktopNotices';

const notice = (partial: Partial<CompletionNotice>): CompletionNotice => ({
  cliId: 'codex',
  workspaceName: 'api',
  tabTitle: 'api',
  exitCode: 0,
  content: '',
  durationMs: null,
  ...partial,
});

describe('completion notice texts', () => {
  it.each([
    [850, '850ms'],
    [9500, '9.5s'],
    [59600, '60s'],
    [65000, '1m 5s'],
    [120000, '2m'],
    [0, ''],
    [null, ''],
    [Number.NaN, ''],
  ])('duration %s reads %j', (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each([
    [{ exitCode: 2, durationMs: 65000 }, 'Codex failed', 'api • exit 2 • 1m 5s'],
    [{ cliId: 'claude', durationMs: 850 }, 'Claude Code finished', 'api • reply ready • 850ms'],
    [
      { cliId: 'gemini', exitCode: null, workspaceName: '', tabTitle: ' my \n tab ' },
      'Gemini CLI finished',
      'my tab • reply ready',
    ],
    [{ workspaceName: 'w'.repeat(60) }, 'Codex finished', `${'w'.repeat(47)}… • reply ready`],
  ])('%j', (partial, title, body) => expect(completionNoticeText(notice(partial))).toEqual({ title, body }));
});

describe('notify inside the shell', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    resetFocusTrackerForTests();
  });

  function install(focused: boolean, granted = true) {
    const sendNotification = vi.fn(async () => {});
    const doc = { visibilityState: 'visible', hasFocus: () => focused, addEventListener: () => {} };
    vi.stubGlobal('document', doc);
    vi.stubGlobal('window', {
      addEventListener: () => {},
      __QUARROW_SHELL__: {
        window: { isFocused: async () => focused, onFocusChanged: async () => () => {} },
        notification: { isPermissionGranted: async () => granted, sendNotification },
      },
    });
    return sendNotification;
  }

  it.each([
    [false, true, true],
    [true, true, false],
    [false, false, false],
  ])('window focused %s, permission %s: shown %s', async (focused, granted, shown) => {
    const send = install(focused, granted);
    expect(await notifyTurnCompletion(notice({ exitCode: 2, durationMs: 65000 }))).toBe(shown);
    if (shown) expect(send).toHaveBeenCalledWith({ title: 'Codex failed', body: 'api • exit 2 • 1m 5s' });
    else expect(send).not.toHaveBeenCalled();
  });
});
