import { describe, expect, it } from 'vitest';
import { createPageStore } from '../store';
import type { GitOverviewResponse } from '../../bridge/contract.gen';
import { partly } from '../../partly';
import { mockBridge } from '../testSupport';

const ws = (id: string, locationKind: 'local' | 'ssh' = 'local') => ({
  id,
  rootPath: `/work/${id}`,
  locationKind,
});
const overview = (ahead: number) =>
  partly<GitOverviewResponse>({
    panel: { isGitRepo: true, branch: 'main', stagedFiles: [], unstagedFiles: [] },
    log: { ahead, entries: [] },
  });

function tab(overrides: Parameters<typeof mockBridge>[0] = {}) {
  const mock = mockBridge(overrides);
  const handle = createPageStore({ bridge: mock.bridge, inPageWindow: () => false });
  const get = () => handle.store.getState();
  const asked = (cmd: string) => mock.calls.filter((c) => c.cmd === cmd).length;
  return { ...mock, get, asked };
}

describe('git tab data', () => {
  it('a late answer for a workspace the tab left fills that workspace, not the tab', async () => {
    let answerLeft: (value: GitOverviewResponse) => void = () => {};
    const t = tab({
      getGitOverview: (root: string) =>
        root === '/work/left' ? new Promise((r) => (answerLeft = r)) : Promise.resolve(overview(2)),
    });
    t.get().showGitTab(ws('left'));
    t.get().showGitTab(ws('shown'));
    await t.get().refreshGitTab(true);
    answerLeft(overview(7));
    await new Promise((r) => setTimeout(r, 0));
    expect(t.get().gitTab).toMatchObject({ workspaceId: 'shown', log: { ahead: 2 } });
    expect(t.get().gitPanelsByWorkspace.left).toMatchObject({ branch: 'main' });
    // Its log was kept for it: going back shows it before any new answer.
    t.get().showGitTab(ws('left'));
    expect(t.get().gitTab?.log).toMatchObject({ ahead: 7 });
  });

  it('an SSH workspace read a moment ago opens without asking again; a local one always asks', async () => {
    const t = tab({ getGitOverview: async () => overview(0) });
    for (const w of [ws('remote', 'ssh'), ws('here')]) {
      t.get().showGitTab(w);
      await new Promise((r) => setTimeout(r, 0));
      t.get().showGitTab(w);
      await new Promise((r) => setTimeout(r, 0));
    }
    expect(t.calls.map((c) => c.args[0])).toEqual(['/work/remote', '/work/here', '/work/here']);
  });

  it('a refused push shows under the button and over the changes; a stage failure stops the run', async () => {
    const t = tab({
      getGitOverview: async () => overview(1),
      pushGit: async () => {
        throw 'rejected';
      },
      stageGitFile: async (_root: string, path: string) => {
        if (path === 'b') throw new Error('cannot stage b');
      },
    });
    t.get().showGitTab(ws('w'));
    await t.get().pushGitTab();
    expect(t.get().gitTab).toMatchObject({ pushError: 'rejected', panelError: 'rejected', pushing: false });
    await t.get().runGitTabFiles('stage', ['a', 'b', 'c']);
    expect(t.calls.filter((c) => c.cmd === 'stageGitFile').map((c) => c.args[1])).toEqual(['a', 'b']);
    expect(t.get().gitTab).toMatchObject({ pushError: null, panelError: 'cannot stage b' });
  });
});
