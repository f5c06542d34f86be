import { describe, expect, it } from 'vitest';
import { started, withStoreTestClock } from '../testSupport';

withStoreTestClock();

describe('floating notices', () => {
  it('upserting the same notice changes nothing; another message replaces it in place', async () => {
    const { get } = await started();
    const notice = { id: 'n1', eyebrow: 'Git', title: 'Pushed', message: 'ok', tone: 'success' };
    get().upsertFloatingNotification(notice);
    get().upsertFloatingNotification({ id: 'n2', eyebrow: '', title: '', message: '', tone: 'info' });
    const before = get().floatingNotifications;
    get().upsertFloatingNotification({ ...notice });
    expect(get().floatingNotifications).toBe(before);
    get().upsertFloatingNotification({ ...notice, message: 'again' });
    expect(get().floatingNotifications.map((n) => [n.id, n.message])).toEqual([
      ['n1', 'again'],
      ['n2', ''],
    ]);
  });
});
