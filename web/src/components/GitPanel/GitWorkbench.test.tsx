// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceRecord, TerminalTabRecord } from '../../lib/store/records';

const fake = vi.hoisted(() => ({
  getGitOverview: vi.fn(),
  listGitBranches: vi.fn(),
  getGitCommitHistory: vi.fn(),
  getGitCommitDetails: vi.fn(),
  commitGitChanges: vi.fn(),
  pullGit: vi.fn(),
  cancelGitNetwork: vi.fn(),
  cancelWorkspaceCalls: vi.fn(),
}));
vi.mock('../../lib/bridge', () => ({ bridge: fake, isDesktopShell: () => false }));

import { SLOW_WAIT_MS } from '../../lib/requests/slowWait';
import { pageStore } from '../../lib/store/store';
import { GitWorkbench } from './GitWorkbench';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement;

const file = (path: string) => ({ path, status: 'M', previousPath: null, additions: 1, deletions: 0 });
const historyCommits = (from: number, n: number) =>
  Array.from({ length: n }, (_, i) => ({
    sha: `c${from + i}`,
    shortSha: `c${from + i}`,
    summary: `commit ${from + i}`,
    author: 'a',
    timestamp: 0,
    refs: [],
  }));

beforeEach(() => {
  vi.useFakeTimers();
  fake.getGitOverview.mockResolvedValue({
    panel: {
      isGitRepo: true,
      branch: 'main',
      stagedFiles: [],
      unstagedFiles: [file('a'), file('b'), file('c')],
    },
    log: {},
  });
  fake.listGitBranches.mockResolvedValue({
    localBranches: [{ name: 'main', isCurrent: true, ahead: 0, behind: 0 }],
    remoteBranches: [],
    currentBranch: 'main',
  });
  fake.getGitCommitHistory.mockResolvedValue({ snapshotId: 's', total: 0, hasMore: false, commits: [] });
  fake.commitGitChanges.mockResolvedValue(null);
  pageStore.store.setState({
    workspaces: [
      { id: 'w', name: 'repo', rootPath: '/r', locationKind: 'local', branch: 'main' } as WorkspaceRecord,
    ],
    terminalTabs: [{ id: 't', workspaceId: 'w' } as TerminalTabRecord],
    activeTerminalTabId: 't',
  });
});

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
  vi.useRealTimers();
  vi.clearAllMocks();
});

async function render() {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root?.render(<GitWorkbench />));
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

/**
 * Renders the drawer with its commits pane 360 pixels high (a layout jsdom lacks), waits for the
 * history's first page and hands `body` the pane and a way to scroll it.
 */
async function withCommitsPane(
  body: (pane: HTMLElement, scrollTo: (top: number) => Promise<void>) => Promise<void>,
) {
  const height = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (
    this: HTMLElement,
  ) {
    return this.getAttribute('aria-label') === 'Commits' ? 360 : 0;
  });
  try {
    await render();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(400);
    });
    const pane = container.querySelector<HTMLElement>('section[aria-label="Commits"]') as HTMLElement;
    await body(pane, async (top) => {
      pane.scrollTop = top;
      await act(async () => {
        pane.dispatchEvent(new Event('scroll'));
        await vi.advanceTimersByTimeAsync(50);
      });
    });
  } finally {
    height.mockRestore();
  }
}

function type(input: HTMLInputElement | HTMLTextAreaElement, text: string) {
  const proto =
    input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const setter = Object.getOwnPropertyDescriptor(proto, 'value')?.set;
  for (let i = 1; i <= text.length; i++) {
    setter?.call(input, text.slice(0, i));
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

describe('git workbench', () => {
  it('asks for history once, 180 ms after typing stops', async () => {
    await render();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    fake.getGitCommitHistory.mockClear();
    const search = container.querySelector<HTMLInputElement>('input[aria-label="Search commits"]');
    expect(search).not.toBeNull();
    await act(async () => type(search as HTMLInputElement, 'fix'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(179);
    });
    expect(fake.getGitCommitHistory).not.toHaveBeenCalled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(fake.getGitCommitHistory).toHaveBeenCalledTimes(1);
    expect(fake.getGitCommitHistory.mock.calls[0][1]).toMatchObject({
      branch: 'main',
      query: 'fix',
      offset: 0,
      limit: 40,
    });
  });

  it('commits three unstaged files with stageAll', async () => {
    await render();
    const message = container.querySelector<HTMLTextAreaElement>('textarea[aria-label="Commit message"]');
    expect(message).not.toBeNull();
    await act(async () => type(message as HTMLTextAreaElement, 'all three'));
    // The last "Commit" is the commit button; the first one folds the commit box.
    const commit = [...container.querySelectorAll('button')].filter((b) => b.textContent === 'Commit').pop();
    await act(async () => commit?.click());
    expect(fake.commitGitChanges).toHaveBeenCalledWith('/r', 'all three', { stageAll: true }, 'w');
  });

  it('a chosen commit stays chosen while more history loads; a refresh selects the newest again', async () => {
    const commits = historyCommits;
    fake.getGitCommitHistory.mockImplementation(async (_root: string, o: { offset: number }) => ({
      snapshotId: 's',
      total: 20,
      hasMore: o.offset === 0,
      commits: commits(o.offset, 10),
    }));
    fake.getGitCommitDetails.mockResolvedValue({ sha: 'x', files: [] });
    await render();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    const chosen = () =>
      container.querySelector('[data-commit][aria-current="true"]')?.getAttribute('data-commit');
    expect(chosen()).toBe('c0');
    await act(async () => container.querySelector<HTMLButtonElement>('[data-commit="c3"]')?.click());
    expect(chosen()).toBe('c3');
    const more = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Load more');
    await act(async () => more?.click());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(container.querySelectorAll('[data-commit]').length).toBe(20);
    expect(chosen()).toBe('c3');
    const refresh = container.querySelector<HTMLButtonElement>('button[aria-label="刷新"]');
    await act(async () => refresh?.click());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    expect(fake.getGitCommitHistory).toHaveBeenLastCalledWith(
      '/r',
      expect.objectContaining({ offset: 0 }),
      'w',
    );
    expect(chosen()).toBe('c0');
  });

  it('reads the history first and the status and branches after it, and not the current branch again', async () => {
    const order: string[] = [];
    fake.getGitCommitHistory.mockImplementation(async () => {
      order.push('history');
      return { snapshotId: 's', total: 0, hasMore: false, commits: [] };
    });
    fake.getGitOverview.mockImplementation(async () => {
      order.push('panel');
      return { panel: { isGitRepo: true, branch: 'main', stagedFiles: [], unstagedFiles: [] }, log: {} };
    });
    fake.listGitBranches.mockImplementation(async () => {
      order.push('branches');
      return {
        localBranches: [{ name: 'main', isCurrent: true }],
        remoteBranches: [],
        currentBranch: 'main',
      };
    });
    await render();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(400);
    });
    expect(order).toEqual(['history', 'panel', 'branches']);
    expect(fake.getGitCommitHistory.mock.calls[0][1]).toMatchObject({ branch: null, offset: 0, limit: 40 });
  });

  it('draws a window over the whole history and reads the page a scroll brings into view', async () => {
    const commits = historyCommits;
    fake.getGitCommitHistory.mockImplementation(async (_root: string, o: { offset: number }) => ({
      snapshotId: 's',
      total: 82000,
      hasMore: true,
      commits: commits(o.offset, 40),
    }));
    fake.getGitCommitDetails.mockResolvedValue({ sha: 'x', files: [] });
    await withCommitsPane(async (pane, scrollTo) => {
      const list = pane.querySelector('[data-commit-rows]');
      expect(list?.getAttribute('data-commit-rows')).toBe('82000');
      // Ten rows in view and the overscan below them are drawn, not the forty loaded.
      expect(container.querySelectorAll('[data-commit]').length).toBe(30);
      fake.getGitCommitHistory.mockClear();
      await scrollTo(1000 * 36);
      // The window spans two pages: the one above first, then the next, one at a time.
      expect(fake.getGitCommitHistory.mock.calls.map((c) => c[1].offset)).toEqual([960, 1000]);
      const drawn = [...container.querySelectorAll('[data-commit]')].map((b) => b.getAttribute('data-row'));
      expect(drawn.length).toBeLessThanOrEqual(50);
      expect(drawn).toContain('1000');
    });
  });

  it('offers no "Load more" once a scroll has read the whole history', async () => {
    fake.getGitCommitHistory.mockImplementation(async (_root: string, o: { offset: number }) => ({
      snapshotId: 's',
      total: 50,
      hasMore: o.offset === 0,
      commits: historyCommits(o.offset, o.offset === 0 ? 40 : 10),
    }));
    fake.getGitCommitDetails.mockResolvedValue({ sha: 'x', files: [] });
    await withCommitsPane(async (_pane, scrollTo) => {
      await scrollTo(50 * 36 - 360);
      expect(fake.getGitCommitHistory.mock.calls.map((c) => c[1].offset)).toEqual([0, 40]);
      expect(container.querySelector('[data-commit="c49"]')).not.toBeNull();
      const buttons = [...container.querySelectorAll('button')].map((b) => b.textContent);
      expect(buttons).not.toContain('Load more');
    });
  });

  // Typing straight away must land in the name, not in the preset source or the read-only old name.
  it.each([
    ['新建分支', '名称'],
    ['重命名分支', '新名称'],
  ])('the %s dialog opens with the focus in %s', async (opener, field) => {
    await render();
    const button = container.querySelector<HTMLButtonElement>(`button[aria-label="${opener}"]`);
    expect(button?.disabled).toBe(false);
    await act(async () => button?.click());
    const label = [...document.querySelectorAll('[role="dialog"] label')].find(
      (l) => l.querySelector('span')?.textContent === field,
    );
    expect(label?.querySelector('input')).not.toBeNull();
    expect(document.activeElement).toBe(label?.querySelector('input'));
  });

  it('a running pull is stopped from its dialog, and the dialog says why it ended', async () => {
    let finish: (e: Error) => void = () => undefined;
    fake.pullGit.mockReturnValue(new Promise((_, reject) => (finish = reject)));
    fake.cancelGitNetwork.mockImplementation(async () => finish(new Error('git was cancelled.')));
    await render();
    await act(async () => container.querySelector<HTMLButtonElement>('button[aria-label="拉取"]')?.click());
    const dialog = () => container.querySelector('[role="dialog"]');
    const button = (text: string) =>
      [...(dialog()?.querySelectorAll('button') ?? [])].find((b) => b.textContent === text);
    await act(async () => button('拉取')?.click());
    // While git runs the cancel is the stop, and it stays live.
    const stop = button('停止');
    expect(stop?.disabled).toBe(false);
    await act(async () => stop?.click());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(fake.cancelGitNetwork).toHaveBeenCalledWith('/r', 'w');
    expect(container.textContent).toContain('git was cancelled.');
    expect(button('取消')?.disabled).toBe(false);
  });

  it("offers a stop while an SSH host keeps the drawer's reads waiting, and the stop ends them", async () => {
    pageStore.store.setState({
      workspaces: [
        { id: 'w', name: 'repo', rootPath: '/r', locationKind: 'ssh', branch: 'main' } as WorkspaceRecord,
      ],
    });
    const pending: ((e: Error) => void)[] = [];
    const waiting = () => new Promise((_r, reject) => pending.push(reject));
    fake.getGitCommitHistory.mockImplementation(waiting);
    fake.getGitOverview.mockImplementation(waiting);
    fake.listGitBranches.mockImplementation(waiting);
    fake.cancelWorkspaceCalls.mockImplementation(async () => {
      for (const fail of pending.splice(0)) fail(new Error('已取消：SSH 工作区的调用已停止。'));
    });
    const stop = () => [...container.querySelectorAll('button')].find((b) => b.textContent === '停止');
    await render();
    expect(stop()).toBeUndefined();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SLOW_WAIT_MS);
    });
    // The history is read first; the status and the branches follow it and wait on the host
    // in turn, each wait with its stop.
    for (const read of [fake.getGitCommitHistory, fake.getGitOverview]) {
      expect(read).toHaveBeenCalled();
      await act(async () => stop()!.click());
      await act(async () => {
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(stop()).toBeUndefined();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(SLOW_WAIT_MS);
      });
    }
    expect(fake.cancelWorkspaceCalls).toHaveBeenCalledWith('/r', 'w');
    expect(container.textContent).toContain('已取消：SSH 工作区的调用已停止。');
    expect(stop()).toBeUndefined();
  });
});
