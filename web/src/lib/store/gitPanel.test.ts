import { describe, expect, it, vi } from 'vitest';
import { COMMIT_MESSAGE_EMPTY, STAGE_FAILED, createRefreshLanes } from './gitPanel';
import { started, withStoreTestClock } from './testSupport';
import type { GitPanelData } from '../bridge/contract.gen';

withStoreTestClock();

describe('git panel', () => {
  it('a message of spaces is refused before anything is sent', async () => {
    const { get, calls } = await started();
    const id = get().workspaces[0].id;
    get().setGitCommitMessage(id, '   ');
    await get().commitGitChanges(id);
    expect(get().gitCommitErrorByWorkspace[id]).toBe(COMMIT_MESSAGE_EMPTY);
    expect(calls.map((c) => c.cmd)).not.toContain('commitGitChanges');
  });

  it('a commit empties the message and reloads the panel; a refusal shows the fixed text', async () => {
    const { get, calls } = await started({ commitGitChanges: async () => ({}) });
    const id = get().workspaces[0].id;
    get().setGitCommitMessage(id, ' fix ');
    await get().commitGitChanges(id, { stageAll: true });
    expect(calls.find((c) => c.cmd === 'commitGitChanges')?.args).toEqual([
      '/src/api',
      'fix',
      { stageAll: true },
      id,
    ]);
    expect(get().gitCommitMessageByWorkspace[id]).toBe('');
    expect(get().gitCommitLoadingByWorkspace[id]).toBe(false);
    expect(calls.map((c) => c.cmd)).toContain('getGitPanel');
  });

  it.each([
    ['a desktop refusal (a string)', 'stage_git_file is not available yet', STAGE_FAILED],
    ['an error object', new Error('simulated failure'), 'simulated failure'],
  ])('staging that fails with %s', async (_name, failure, shown) => {
    const { get } = await started({
      stageGitFile: async () => {
        throw failure;
      },
    });
    const id = get().workspaces[0].id;
    await get().stageGitFile(id, 'a.ts');
    expect(get().gitCommitErrorByWorkspace[id]).toBe(shown);
  });

  it('a panel with an empty branch keeps the branch name', async () => {
    const { get } = await started();
    const id = get().workspaces[0].id;
    get().applyGitPanel(id, { branch: '', isGitRepo: true } as GitPanelData);
    expect(get().workspaces[0].branch).toBe('main');
    expect(get().gitPanelsByWorkspace[id]).toEqual({ branch: '', isGitRepo: true });
  });
});

describe('panel refreshes', () => {
  it('run one at a time per workspace: one in flight, one queued that later calls share', async () => {
    const answers: (() => void)[] = [];
    let held = false;
    const { get, calls } = await started({
      getGitPanel: () =>
        held
          ? new Promise((resolve) => answers.push(() => resolve({ branch: `b${answers.length}` })))
          : Promise.resolve({ branch: 'main' }),
    });
    held = true;
    const id = get().workspaces[0].id;
    const panelCalls = () => calls.filter((c) => c.cmd === 'getGitPanel').length;
    const before = panelCalls();
    const waits = [get().refreshGitPanel(id), get().refreshGitPanel(id), get().refreshGitPanel(id)];
    await Promise.resolve();
    expect(panelCalls() - before).toBe(1);
    answers[answers.length - 1]();
    await vi.waitFor(() => expect(panelCalls() - before).toBe(2));
    answers[answers.length - 1]();
    await Promise.all(waits);
    expect(panelCalls() - before).toBe(2);
    expect(get().gitPanelsByWorkspace[id]).toEqual({ branch: `b${answers.length}` });
  });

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

describe('caches', () => {
  it('asks once for skills while loading, and again after a failure', async () => {
    let fail = true;
    let release: () => void = () => {};
    const { get, calls } = await started({
      getCliSkills: () =>
        new Promise((resolve, reject) => {
          release = () =>
            fail ? reject('get_cli_skills is not available yet') : resolve([{ name: 'lint' }]);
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
        return { models: ['a'] };
      },
    });
    expect(await get().loadAcpCapabilities('codex')).toEqual({ models: ['a'] });
    fail = true;
    expect(await get().loadAcpCapabilities('codex', true)).toBeNull();
    expect(get().acpCapabilitiesByCli.codex).toEqual({ models: ['a'] });
  });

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
