import { describe, expect, it } from 'vitest';
import { createPageStore } from '../store';
import type {
  GitBranchListResponse,
  GitFileDiffResponse,
  GitHistoryResponse,
  GitOverviewResponse,
  GitPushPreviewResponse,
} from '../../bridge/contract.gen';
import { partly, type Partly } from '../../partly';
import { mockBridge } from '../testSupport';
import type { BranchOperation } from './workbenchTypes';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function workbench(overrides: Parameters<typeof mockBridge>[0] = {}, ssh = false) {
  const mock = mockBridge(overrides);
  const handle = createPageStore({ bridge: mock.bridge, inPageWindow: () => false });
  const get = () => handle.store.getState();
  const session = get().startGitWorkbench({ root: '/r', workspaceId: 'w', ssh });
  const count = (cmd: string) => mock.calls.filter((c) => c.cmd === cmd).length;
  return { ...mock, get, session, count, wb: () => get().gitWorkbench };
}

const commit = (sha: string) => ({ sha, shortSha: sha, summary: sha, author: 'a', timestamp: 1, refs: [] });
const page = (shas: string[], extra: Partly<GitHistoryResponse> = {}) =>
  partly<GitHistoryResponse>({
    snapshotId: 's',
    total: 90,
    hasMore: true,
    commits: shas.map(commit),
    ...extra,
  });

describe('git workbench data', () => {
  it('keeps only the newest answer of a kind, and none meant for a workbench no longer shown', async () => {
    const answers = [deferred<GitHistoryResponse>(), deferred<GitHistoryResponse>()];
    const overview = deferred<GitOverviewResponse>();
    let asked = 0;
    const t = workbench({
      getGitCommitHistory: () => answers[asked++].promise,
      getGitOverview: () => overview.promise,
    });
    const first = t.get().loadWorkbenchHistory('main', '', 0, false);
    const second = t.get().loadWorkbenchHistory('main', 'fix', 0, false);
    answers[1].resolve(page(['b']));
    await second;
    answers[0].resolve(page(['a']));
    await first;
    expect(t.wb()?.history?.commits.map((c) => c.sha)).toEqual(['b']);
    expect(t.wb()?.busy.history).toBe(false);

    const panel = t.get().loadWorkbenchPanel();
    t.get().endGitWorkbench(t.session);
    t.get().startGitWorkbench({ root: '/other', workspaceId: 'v', ssh: false });
    overview.resolve(
      partly<GitOverviewResponse>({
        panel: { isGitRepo: true, branch: 'old', stagedFiles: [], unstagedFiles: [] },
      }),
    );
    await panel;
    expect(t.wb()).toMatchObject({ key: 'v:/other', panel: null, busy: {}, history: null });
  });

  it('a first page replaces the history and counts as new; a later page adds to it', async () => {
    const pages = [page(['a', 'b']), page(['c'], { total: 91, hasMore: false }), page(['d'])];
    const t = workbench({ getGitCommitHistory: async () => pages.shift() ?? page([]) });
    await t.get().loadWorkbenchHistory('main', '', 0, false);
    const firstPage = t.wb()?.history?.firstPage;
    await t.get().loadWorkbenchHistory('main', '', 2, false);
    expect(t.wb()?.history).toMatchObject({ firstPage, total: 91, hasMore: false });
    expect(t.wb()?.history?.commits.map((c) => c.sha)).toEqual(['a', 'b', 'c']);
    expect(t.calls.map((c) => c.args[1])).toEqual([
      { branch: 'main', query: null, offset: 0, limit: 40 },
      { branch: 'main', query: null, offset: 2, limit: 40 },
    ]);
    await t.get().loadWorkbenchHistory('main', ' x ', 0, false);
    expect(t.wb()?.history?.commits.map((c) => c.sha)).toEqual(['d']);
    expect(t.wb()?.history?.firstPage).not.toBe(firstPage);
  });

  it('a page far down lands at its place before the ones above it; a quiet read fails unseen', async () => {
    const pages: Record<number, string[]> = { 0: ['a', 'b'], 4: ['e', 'f'], 2: ['c', 'd'] };
    const t = workbench({
      getGitCommitHistory: async (_root, o) => page(pages[o?.offset ?? 0]),
    });
    await t.get().loadWorkbenchHistory(null, '', 0, false);
    await t.get().loadWorkbenchHistory(null, '', 4, false);
    const shas = () => Array.from(t.wb()?.history?.commits ?? [], (c) => c?.sha ?? '-');
    expect(shas()).toEqual(['a', 'b', '-', '-', 'e', 'f']);
    await t.get().loadWorkbenchHistory(null, '', 2, false);
    expect(shas()).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    expect(t.calls[0].args[1]).toMatchObject({ branch: null, offset: 0 });

    const failing = workbench({
      getGitCommitHistory: async () => {
        throw new Error('not a git repository');
      },
    });
    await failing.get().loadWorkbenchHistory(null, '', 0, false, true);
    expect(failing.wb()).toMatchObject({ errors: {}, busy: { history: false }, history: null });
    await failing.get().loadWorkbenchHistory('main', '', 0, false);
    expect(failing.wb()?.errors.history).toBe('not a git repository');
  });

  it.each([
    ['an SSH workspace answers a second time from its cache', true, false, 1],
    ['a forced read of an SSH workspace asks again', true, true, 2],
    ['a local workspace is always asked', false, false, 2],
  ])('%s', async (_name, ssh, force, asked) => {
    const t = workbench(
      {
        listGitBranches: async () =>
          partly<GitBranchListResponse>({
            localBranches: [{ name: 'main' }],
            remoteBranches: [],
            currentBranch: 'main',
          }),
        getGitCommitHistory: async () => page(['a']),
      },
      ssh,
    );
    await t.get().loadWorkbenchBranches(false);
    await t.get().loadWorkbenchHistory('main', '', 0, false);
    // The cache outlives the workbench: a reopened one is served from it too.
    t.get().endGitWorkbench(t.session);
    t.get().startGitWorkbench({ root: '/r', workspaceId: 'w', ssh });
    await t.get().loadWorkbenchBranches(force);
    await t.get().loadWorkbenchHistory('main', '', 0, force);
    expect([t.count('listGitBranches'), t.count('getGitCommitHistory')]).toEqual([asked, asked]);
    expect(t.wb()?.branches).toMatchObject({
      current: 'main',
      local: [{ name: 'main', ahead: 0, remote: null }],
    });
  });

  it('a commit reports itself before the workbench reads itself again; a refusal shows its text', async () => {
    let refuse = false;
    const t = workbench({
      commitGitChanges: async () => {
        if (refuse) throw new Error('nothing to commit');
        return { commitSha: 'c' };
      },
    });
    let callsWhenCommitted: string[] = [];
    await t.get().commitWorkbench('  fix  ', true, () => (callsWhenCommitted = t.calls.map((c) => c.cmd)));
    expect(callsWhenCommitted).toEqual(['commitGitChanges']);
    expect(t.calls[0].args).toEqual(['/r', 'fix', { stageAll: true }, 'w']);
    expect(t.count('getGitOverview')).toBe(1);
    expect(t.wb()?.historyTick).toBe(1);

    await t.get().commitWorkbench('   ', false, () => {});
    expect(t.count('commitGitChanges')).toBe(1);
    refuse = true;
    await t.get().commitWorkbench('fix', false, () => {});
    expect(t.wb()).toMatchObject({ errors: { commit: 'nothing to commit' }, busy: { commit: false } });
  });

  it('remote operations: a failure shows over the workbench, a success reads it again', async () => {
    let fail = true;
    const refusal = async () => {
      if (fail) throw 'rejected by the remote';
    };
    const t = workbench({ pullGit: refusal, pushGit: refusal, syncGit: refusal, fetchGit: refusal });
    expect(await t.get().pullWorkbench('origin', 'main', '--ff-only')).toBe(false);
    expect(t.wb()).toMatchObject({
      errors: { operation: 'rejected by the remote', commit: null },
      busy: { pull: false },
    });
    await t.get().quickPushWorkbench();
    expect(t.wb()?.errors).toMatchObject({
      push: 'rejected by the remote',
      operation: 'rejected by the remote',
    });
    expect(t.count('getGitOverview')).toBe(0);

    fail = false;
    expect(await t.get().pullWorkbench('origin', 'main', '--ff-only')).toBe(true);
    expect(t.calls.find((c) => c.cmd === 'pullGit')?.args).toEqual([
      '/r',
      'origin',
      'main',
      '--ff-only',
      'w',
    ]);
    await t.get().syncWorkbench('origin', 'main');
    await t.get().fetchWorkbench();
    expect(t.wb()).toMatchObject({ historyTick: 3, errors: { operation: null, push: null } });
    expect([t.count('getGitOverview'), t.count('listGitBranches')]).toEqual([3, 3]);
  });

  it.each<[BranchOperation, string, unknown[]]>([
    [
      { kind: 'create', name: 'f/x', source: null, checkout: true },
      'createGitBranch',
      ['/r', 'f/x', null, true, 'w'],
    ],
    [{ kind: 'rename', from: 'a', to: 'b' }, 'renameGitBranch', ['/r', 'a', 'b', 'w']],
    [{ kind: 'delete', name: 'a' }, 'deleteGitBranch', ['/r', 'a', false, 'w']],
    [{ kind: 'merge', source: 'a' }, 'mergeGitBranch', ['/r', 'a', 'w']],
  ])('the branch operation %o sends %s, then branches and status are read again', async (op, cmd, args) => {
    const t = workbench();
    let done = 0;
    await t.get().runBranchOperation(op, () => done++);
    expect(t.calls.map((c) => c.cmd)).toEqual([cmd, 'listGitBranches', 'getGitOverview']);
    expect(t.calls[0].args).toEqual(args);
    expect([done, t.wb()?.historyTick]).toEqual([1, 1]);
  });

  it('a push preview answer that was dropped never shows; blank fields ask nothing', async () => {
    const answers = [deferred<GitPushPreviewResponse>(), deferred<GitPushPreviewResponse>()];
    let asked = 0;
    const t = workbench({ getGitPushPreview: () => answers[asked++].promise });
    const first = t.get().loadPushPreview('origin', 'main', 120);
    expect(t.wb()?.pushPreview.loading).toBe(true);
    t.get().dropPushPreview(false);
    answers[0].resolve(partly<GitPushPreviewResponse>({ targetFound: false, commits: [commit('old')] }));
    await first;
    expect(t.wb()?.pushPreview.commits).toEqual([]);
    const second = t.get().loadPushPreview(' origin ', 'main', 5);
    answers[1].resolve(
      partly<GitPushPreviewResponse>({ targetFound: true, hasMore: true, commits: [commit('new')] }),
    );
    await second;
    expect(t.wb()?.pushPreview).toMatchObject({ loading: false, hasMore: true, commits: [{ sha: 'new' }] });
    expect(t.calls[1].args).toEqual(['/r', { remote: 'origin', branch: 'main', limit: 5 }, 'w']);
    await t.get().loadPushPreview('origin', '  ', 5);
    expect([asked, t.wb()?.pushPreview.commits]).toEqual([2, []]);
  });

  it('a worktree diff shows only for the file still open in its view', async () => {
    const answers = new Map([
      ['a', deferred<GitFileDiffResponse>()],
      ['b', deferred<GitFileDiffResponse>()],
    ]);
    const t = workbench({
      getGitFileDiff: (_root: string, path: string) =>
        answers.get(path)?.promise ?? Promise.reject(new Error(path)),
    });
    const fileA = { path: 'a', status: 'M', additions: 1, deletions: 0 };
    const fileB = { path: 'b', status: 'M', additions: 2, deletions: 1 };
    void t.get().openWorktreeDiff('tab', '/r', 'w', fileA);
    void t.get().openWorktreeDiff('tab', '/r', 'w', fileB);
    answers.get('a')?.resolve(partly<GitFileDiffResponse>({ diff: 'diff of a' }));
    await settle();
    expect(t.get().gitDiffs.tab).toMatchObject({ file: fileB, loading: true, diff: null });
    answers.get('b')?.reject(new Error('too large'));
    await settle();
    expect(t.get().gitDiffs.tab).toMatchObject({ file: fileB, loading: false, error: 'too large' });
    t.get().closeGitDiff('tab');
    expect(t.get().gitDiffs).toEqual({});
  });
});
