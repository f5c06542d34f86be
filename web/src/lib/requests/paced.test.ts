import { describe, expect, it } from 'vitest';
import { paced, retriedWhenRefused } from './paced';

describe('paced requests', () => {
  it('runs every item in order, never more than the pace at once', async () => {
    const items = Array.from({ length: 150 }, (_, i) => i);
    let inFlight = 0;
    let most = 0;
    const started: number[] = [];
    await paced(items, 8, async (i) => {
      started.push(i);
      most = Math.max(most, ++inFlight);
      await new Promise((done) => setTimeout(done, 0));
      --inFlight;
    });
    expect(started).toEqual(items);
    expect(most).toBe(8);
    await paced([], 8, async () => {
      throw new Error('nothing to run');
    });
  });

  const refused = '未启动：等待文件、程序或服务器答复的操作已经太多。请等其中一些结束后再试。';
  it.each([
    ['answers after two refusals', [refused, refused, 'ok'], ['ok', 'ok'], 3],
    [
      'throws a failure that is no refusal at once',
      ['“/w/mnt”所在的文件系统在 20 秒内没有答复'],
      ['err', '“/w/mnt”所在的文件系统在 20 秒内没有答复'],
      1,
    ],
    ['gives the last refusal once the waits are spent', [refused, refused, refused], ['err', refused], 3],
  ])('%s', async (_, answers, outcome, asked) => {
    const waits: number[] = [];
    let n = 0;
    const ask = async () => {
      const answer = answers[n++];
      if (answer === 'ok') return 'ok';
      throw answer;
    };
    const got = await retriedWhenRefused(ask, [10, 20], async (ms) => void waits.push(ms)).then(
      (v) => ['ok', v],
      (e: unknown) => ['err', e],
    );
    expect(got).toEqual(outcome);
    expect(n).toBe(asked);
    expect(waits).toEqual([10, 20].slice(0, Math.min(2, asked - 1)));
  });
});
