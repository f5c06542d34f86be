import { describe, expect, it } from 'vitest';
import { SharedRuns } from './sharedRuns';

function held() {
  let settle: (ok: boolean) => void = () => {};
  const promise = new Promise<string>((resolve, reject) => {
    settle = (ok) => (ok ? resolve('answer') : reject(new Error('refused')));
  });
  return { promise, settle };
}

describe('shared runs', () => {
  it.each([
    ['answers', true],
    ['fails', false],
  ])('askers meanwhile share one run that %s, and the next ask after it starts again', async (_, ok) => {
    const runs = new SharedRuns<string>();
    const started: ReturnType<typeof held>[] = [];
    const start = () => {
      const run = held();
      started.push(run);
      return run.promise;
    };
    const first = runs.run('k', start);
    const second = runs.run('k', start);
    const other = runs.run('other', start);
    expect(started).toHaveLength(2);
    started[0].settle(ok);
    const results = await Promise.allSettled([first, second]);
    expect(results.map((r) => r.status)).toEqual(ok ? ['fulfilled', 'fulfilled'] : ['rejected', 'rejected']);
    void runs.run('k', start);
    expect(started).toHaveLength(3);
    started[1].settle(true);
    await expect(other).resolves.toBe('answer');
  });
});
