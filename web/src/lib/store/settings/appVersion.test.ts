import { afterEach, describe, expect, it, vi } from 'vitest';
import { SHELL_GLOBAL } from '../../bridge/shell';
import { started, withStoreTestClock } from '../testSupport';
import { APP_VERSION } from './builtVersion';

withStoreTestClock();
afterEach(() => vi.unstubAllGlobals());

/** A shell whose version answers come from `answers`, one per ask. */
function shellAnswering(...answers: (() => Promise<string>)[]) {
  const asked = { count: 0 };
  const getVersion = () => answers[Math.min(asked.count++, answers.length - 1)]();
  vi.stubGlobal('window', { [SHELL_GLOBAL]: { app: { getVersion } } });
  return asked;
}

describe('the application version', () => {
  it('is the built one in a plain browser, with nothing asked', async () => {
    vi.stubGlobal('window', {});
    const { get } = await started();
    await get().readAppVersion();
    expect(get().appVersion).toBe(APP_VERSION);
  });

  it("is the shell's, asked once for every view that names it", async () => {
    const asked = shellAnswering(async () => ' 2.4.1 ');
    const { get } = await started();
    await Promise.all([get().readAppVersion(), get().readAppVersion()]);
    await get().readAppVersion();
    expect(get().appVersion).toBe('2.4.1');
    expect(asked.count).toBe(1);
  });

  it.each([
    ['refuses: the next view asks again', () => Promise.reject(new Error('no app plugin')), '2.4.1', 2],
    ['answers blank: that is its answer', async () => '  ', APP_VERSION, 1],
  ])('keeps the built one when the shell %s', async (_, first, second, asks) => {
    const asked = shellAnswering(first, async () => '2.4.1');
    const { get } = await started();
    await get().readAppVersion();
    expect(get().appVersion).toBe(APP_VERSION);
    await get().readAppVersion();
    expect(get().appVersion).toBe(second);
    expect(asked.count).toBe(asks);
  });
});
