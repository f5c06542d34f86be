import { describe, expect, it } from 'vitest';
import type { AcpCapabilities, CliSkillItem } from '../../bridge/contract.gen';
import { partly } from '../../partly';
import { offContract, started, withStoreTestClock } from '../testSupport';

type Store = Awaited<ReturnType<typeof started>>['get'];

withStoreTestClock();

describe('caches', () => {
  it('asks once for skills while loading, and again after a failure', async () => {
    let fail = true;
    let release: () => void = () => {};
    const { get, calls } = await started({
      getCliSkills: () =>
        new Promise((resolve, reject) => {
          release = () =>
            fail
              ? reject('get_cli_skills is not available yet')
              : resolve([partly<CliSkillItem>({ name: 'lint' })]);
        }),
    });
    const id = get().workspaces[0].id;
    const first = get().loadCliSkills('codex', id);
    expect(await get().loadCliSkills('codex', id)).toEqual([]);
    release();
    expect(await first).toEqual([]);
    expect(get().cliSkillStatusByContext[`codex:${id}`]).toBe('error');
    fail = false;
    const second = get().loadCliSkills('codex', id);
    release();
    expect(await second).toEqual([{ name: 'lint' }]);
    expect(await get().loadCliSkills('codex', id)).toEqual([{ name: 'lint' }]);
    expect(calls.filter((c) => c.cmd === 'getCliSkills')).toHaveLength(2);
  });

  it('capabilities: a failure keeps the older answer and answers null', async () => {
    let fail = false;
    const { get } = await started({
      getAcpCapabilities: async () => {
        if (fail) throw 'refused';
        // Not a capabilities record: the cache keeps whatever answered.
        return offContract<AcpCapabilities>({ models: ['a'] });
      },
    });
    expect(await get().loadAcpCapabilities('codex')).toEqual({ models: ['a'] });
    fail = true;
    expect(await get().loadAcpCapabilities('codex', true)).toBeNull();
    expect(get().acpCapabilitiesByCli.codex).toEqual({ models: ['a'] });
  });

  const skills = (get: Store) => ({
    load: (force: boolean) => get().loadCliSkills('codex', get().workspaces[0].id, force),
    kept: () => get().cliSkillsByContext[`codex:${get().workspaces[0].id}`],
  });
  const capabilities = (get: Store) => ({
    load: (force: boolean) => get().loadAcpCapabilities('codex', force),
    kept: () => get().acpCapabilitiesByCli.codex,
  });

  it.each([
    ['skills', skills],
    ['capabilities', capabilities],
  ])('%s: a forced read keeps its answer when the one it replaced answers later', async (_, reads) => {
    const held: ((answer: unknown) => void)[] = [];
    // Both reads take the same answers: the caches keep whatever answered.
    const ask = <T>() => new Promise<T>((resolve) => held.push((answer) => resolve(offContract<T>(answer))));
    const { get } = await started({
      getCliSkills: ask<CliSkillItem[]>,
      getAcpCapabilities: ask<AcpCapabilities>,
    });
    const { load, kept } = reads(get);
    const older = load(false);
    const forced = load(true);
    held[1]([{ name: 'newer' }]);
    await forced;
    held[0]([{ name: 'older' }]);
    await older;
    expect(kept()).toEqual([{ name: 'newer' }]);
  });
});
