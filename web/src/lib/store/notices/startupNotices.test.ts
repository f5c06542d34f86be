import { describe, expect, it } from 'vitest';
import { started, withStoreTestClock } from '../testSupport';

withStoreTestClock();

describe('start-up notices', () => {
  it('shows what the native side repaired once each, and a later read of a tab adds its own', async () => {
    const handed = [
      ['settings.json could not be read and was set aside as settings.json.unreadable-20261218-020000.'],
      ['标签页「Beta」中有无法读取的存储文字，已用 U+FFFD 代替后载入，其余内容完好。'],
    ];
    const { get } = await started({ takeStartupNotices: async () => handed.shift() ?? [] });
    expect(get().floatingNotifications.map((n) => [n.tone, n.message])).toEqual([
      [
        'warning',
        'settings.json could not be read and was set aside as settings.json.unreadable-20261218-020000.',
      ],
    ]);
    await get().hydrateTerminalSession('t-none');
    await get().hydrateTerminalSession('t-none');
    expect(get().floatingNotifications.map((n) => n.message)).toEqual([
      'settings.json could not be read and was set aside as settings.json.unreadable-20261218-020000.',
      '标签页「Beta」中有无法读取的存储文字，已用 U+FFFD 代替后载入，其余内容完好。',
    ]);
  });
});
