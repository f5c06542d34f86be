import { describe, expect, it, vi } from 'vitest';
import { COMMIT_FAILED, COMMIT_MESSAGE_EMPTY, STAGE_FAILED } from './gitPanel';
import { started, withStoreTestClock } from '../testSupport';
import type { GitCommitResponse, GitPanelData } from '../../bridge/contract.gen';
import { partly } from '../../partly';
import { VERDICT_WAIT } from '../../verdictWait';

withStoreTestClock();

describe('panels that follow the work tree', () => {
  const panel = (staged: string[], unstaged: string[]) =>
    ({
      isGitRepo: true,
      branch: 'main',
      fileStatus: '',
      stagedFiles: staged.map((path) => ({ path, status: 'modified' })),
      unstagedFiles: unstaged.map((path) => ({ path, status: 'modified' })),
      recentChanges: [],
    }) as unknown as GitPanelData;

  it('a change on disk reads the panel again and the project list counts what git lists', async () => {
    let answer = panel([], []);
    const { get, calls } = await started({ getGitPanel: async () => answer });
    const id = get().workspaces[0].id;
    answer = panel(['a.ts'], ['a.ts', 'new.md']);
    await get().followWorkTree('/src/api/');
    expect(calls.filter((c) => c.cmd === 'getGitPanel').map((c) => c.args)).toEqual([['/src/api', id]]);
    expect(get().workspaces[0].dirtyFiles).toBe(2);
    expect(get().gitPanelsByWorkspace[id]).toBe(answer);

    calls.length = 0;
    await get().followWorkTree('/src/other');
    expect(calls).toEqual([]);
  });

  it('a read that did not answer leaves its words until one answers again', async () => {
    const limit = 'git 在 60 秒内没有答复。';
    let answer: () => Promise<GitPanelData> = () => Promise.reject(new Error(limit));
    const { get } = await started({ getGitPanel: () => answer() });
    const ws = get().workspaces[0];
    await get().loadGitPanel(ws.id, ws.rootPath);
    expect(get().gitPanelFailureByWorkspace[ws.id]).toBe(limit);
    answer = async () => panel([], []);
    await get().loadGitPanel(ws.id, ws.rootPath);
    expect(get().gitPanelFailureByWorkspace[ws.id]).toBeUndefined();
    expect(get().workspaces[0].dirtyFiles).toBe(0);
  });

  it('the native side is asked once to watch each workspace', async () => {
    const { get, calls } = await started();
    const ws = get().workspaces[0];
    await get().loadGitPanel(ws.id, ws.rootPath);
    await get().refreshGitPanel(ws.id);
    expect(calls.filter((c) => c.cmd === 'watchWorkTree')).toEqual([]); // asked at start already
  });
});

describe('git panel', () => {
  it('a message of spaces is refused before anything is sent', async () => {
    const { get, calls } = await started();
    const id = get().workspaces[0].id;
    get().setGitCommitMessage(id, '   ');
    await get().commitGitChanges(id);
    expect(get().gitCommitErrorByWorkspace[id]).toBe(COMMIT_MESSAGE_EMPTY);
    expect(calls.map((c) => c.cmd)).not.toContain('commitGitChanges');
  });

  it.each([
    [
      "the hook's own words",
      'pre-commit: trailing whitespace in a.ts',
      'pre-commit: trailing whitespace in a.ts',
    ],
    ['no words', '', COMMIT_FAILED],
  ])('a refused commit shows %s', async (_name, refusal, shown) => {
    const { get } = await started({
      commitGitChanges: async () => {
        throw refusal;
      },
    });
    const id = get().workspaces[0].id;
    get().setGitCommitMessage(id, 'fix');
    await get().commitGitChanges(id);
    expect(get().gitCommitErrorByWorkspace[id]).toBe(shown);
    expect(get().gitCommitMessageByWorkspace[id]).toBe('fix');
  });

  it('a commit empties the message and reloads the panel', async () => {
    const { get, calls } = await started({ commitGitChanges: async () => partly<GitCommitResponse>({}) });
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
    ['a desktop refusal (a string)', 'error: pathspec did not match', 'error: pathspec did not match'],
    ['a refusal without words', '', STAGE_FAILED],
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
          ? new Promise((resolve) =>
              answers.push(() => resolve(partly<GitPanelData>({ branch: `b${answers.length}` }))),
            )
          : Promise.resolve(partly<GitPanelData>({ branch: 'main' })),
    });
    held = true;
    const id = get().workspaces[0].id;
    const panelCalls = () => calls.filter((c) => c.cmd === 'getGitPanel').length;
    const before = panelCalls();
    const waits = [get().refreshGitPanel(id), get().refreshGitPanel(id), get().refreshGitPanel(id)];
    await Promise.resolve();
    expect(panelCalls() - before).toBe(1);
    answers[answers.length - 1]();
    await vi.waitFor(() => expect(panelCalls() - before).toBe(2), VERDICT_WAIT);
    answers[answers.length - 1]();
    await Promise.all(waits);
    expect(panelCalls() - before).toBe(2);
    expect(get().gitPanelsByWorkspace[id]).toEqual({ branch: `b${answers.length}` });
  });
});
