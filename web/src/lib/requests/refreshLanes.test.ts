import { describe, expect, it } from 'vitest';
import { createRefreshLanes } from './refreshLanes';

describe('refresh lanes', () => {
  it('lanes of different keys run side by side, and a failed run does not stop the queued one', async () => {
    const lanes = createRefreshLanes();
    const log: string[] = [];
    let fail: () => void = () => {};
    const first = lanes(
      'a',
      () => new Promise<void>((_resolve, reject) => (fail = () => reject(new Error('x')))),
    );
    const queued = lanes('a', async () => void log.push('a again'));
    await lanes('b', async () => void log.push('b'));
    expect(log).toEqual(['b']);
    fail();
    await expect(first).rejects.toThrow('x');
    await queued;
    expect(log).toEqual(['b', 'a again']);
  });
});
