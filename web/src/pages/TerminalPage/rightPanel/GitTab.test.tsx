// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({
  getGitOverview: vi.fn(),
  getGitLog: vi.fn(),
  cancelWorkspaceCalls: vi.fn(),
}));
vi.mock('../../../lib/bridge', () => ({ bridge: fake, isDesktopShell: () => false }));

import { SLOW_WAIT_MS } from '../../../lib/requests/slowWait';
import { normalizeWorkspace } from '../../../lib/store/records';
import { pageStore } from '../../../lib/store/store';
import { GitTab } from './GitTab';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const workspace = (id: string) => normalizeWorkspace({ id, rootPath: `/work/${id}` });
const overview = (branch: string, ahead: number) => ({
  panel: { isGitRepo: true, branch, stagedFiles: [], unstagedFiles: [] },
  log: { ahead, entries: [] },
});

let root: Root;
let container: HTMLDivElement;
const pushLabel = () =>
  [...container.querySelectorAll('button')]
    .map((b) => b.textContent ?? '')
    .find((t) => t.startsWith('Push')) ?? null;

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.clearAllMocks();
});

describe('git tab', () => {
  it('offers a stop while an SSH host keeps the first panel waiting, and says it was cancelled', async () => {
    vi.useFakeTimers();
    try {
      const remote = normalizeWorkspace({ id: 'ws-ssh', rootPath: '/srv/app', locationKind: 'ssh' });
      pageStore.store.setState({ workspaces: [remote] });
      let fail: (e: Error) => void = () => {};
      fake.getGitOverview.mockImplementation(() => new Promise((_r, reject) => (fail = reject)));
      fake.cancelWorkspaceCalls.mockImplementation(async () =>
        fail(new Error('已取消：SSH 工作区的调用已停止。')),
      );
      const stop = () => [...container.querySelectorAll('button')].find((b) => b.textContent === '停止');
      await act(async () => root.render(<GitTab workspace={remote} />));
      expect(container.textContent).toContain('Loading changes...');
      expect(stop()).toBeUndefined();
      await act(async () => vi.advanceTimersByTime(SLOW_WAIT_MS));
      await act(async () => stop()!.click());
      expect(fake.cancelWorkspaceCalls).toHaveBeenCalledWith('/srv/app', 'ws-ssh');
      expect(container.querySelector('[role="alert"]')?.textContent).toBe('已取消：SSH 工作区的调用已停止。');
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the view of the workspace it shows when the one it left answers late', async () => {
    const left = workspace('ws-left');
    const shown = workspace('ws-shown');
    pageStore.store.setState({ workspaces: [left, shown] });
    let answerLeft: (value: unknown) => void = () => {};
    fake.getGitOverview.mockImplementation((rootPath: string) =>
      rootPath === left.rootPath
        ? new Promise((resolve) => (answerLeft = resolve))
        : Promise.resolve(overview('shown-branch', 2)),
    );
    await act(async () => root.render(<GitTab workspace={left} />));
    await act(async () => root.render(<GitTab workspace={shown} />));
    expect(pushLabel()).toBe('Push 2');
    await act(async () => answerLeft(overview('left-branch', 7)));
    expect(pushLabel()).toBe('Push 2');
    // The late answer still belongs to its own workspace.
    expect(pageStore.store.getState().gitPanelsByWorkspace['ws-left']).toMatchObject({
      branch: 'left-branch',
    });
  });
});
