// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({ listWorkspaceEntries: vi.fn(), cancelWorkspaceCalls: vi.fn() }));
vi.mock('../../../lib/bridge', () => ({ bridge: fake, isDesktopShell: () => false }));

import type { WorkspaceRecord } from '../../../lib/store/records';
import { TREE_ROW_PX, FilesView } from './FilesView';
import { SLOW_WAIT_MS } from '../../../lib/requests/slowWait';
import { TREE_PAGE } from '../../../lib/services/workspaceTree';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const workspace = (id: string, rootPath: string, locationKind: 'local' | 'ssh'): WorkspaceRecord => ({
  id,
  name: id,
  defaultName: id,
  customName: null,
  rootPath,
  locationKind,
  connectionId: locationKind === 'ssh' ? 'conn' : null,
  remotePath: locationKind === 'ssh' ? rootPath : null,
  locationLabel: null,
  branch: 'main',
  currentWriter: 'codex',
  activeAgent: 'codex',
  dirtyFiles: 0,
  failingChecks: 0,
  lastSnapshot: null,
});
const file = (name: string) => ({ path: name, name, kind: 'file' });

let root: Root;
let container: HTMLDivElement;
const rows = () =>
  [...container.querySelectorAll('[data-tree-path]')].map((r) => r.getAttribute('data-tree-path'));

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

describe('workspace file tree', () => {
  it('keeps the listing of the workspace it shows when the one it left answers late', async () => {
    let answerRemote: (list: unknown[]) => void = () => {};
    fake.listWorkspaceEntries.mockImplementation((rootPath: string) =>
      rootPath === '/srv/app'
        ? new Promise((resolve) => (answerRemote = resolve))
        : Promise.resolve([file('calc.py')]),
    );
    const remote = workspace('ws-remote', '/srv/app', 'ssh');
    const local = workspace('ws-local', '/home/me/work', 'local');
    await act(async () => root.render(<FilesView workspace={remote} />));
    await act(async () => root.render(<FilesView workspace={local} />));
    expect(rows()).toEqual(['calc.py']);

    await act(async () => answerRemote([file('app.py'), file('untracked.txt')]));
    expect(rows()).toEqual(['calc.py']);
    expect(fake.listWorkspaceEntries).toHaveBeenLastCalledWith('/home/me/work', '', 'ws-local', 0, TREE_PAGE);
  });

  it('lists a long folder in pages, the next one appended by the row after a full page', async () => {
    const names = Array.from({ length: TREE_PAGE + 3 }, (_, i) => `f${String(i).padStart(5, '0')}`);
    fake.listWorkspaceEntries.mockImplementation(
      async (_r: string, _d: string, _w: string, offset = 0, limit = 0) =>
        names.slice(offset, offset + limit).map(file),
    );
    // Layout jsdom lacks: a tree 440 pixels high, twenty rows.
    const height = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.getAttribute('role') === 'tree' ? 20 * TREE_ROW_PX : 0;
    });
    try {
      await act(async () => root.render(<FilesView workspace={workspace('ws', '/w', 'local')} />));
      const pane = container.querySelector<HTMLElement>('[role="tree"]') as HTMLElement;
      const total = () => Number(pane.querySelector('[data-window-rows]')?.getAttribute('data-window-rows'));
      const scrollTo = async (row: number) => {
        pane.scrollTop = row * TREE_ROW_PX;
        await act(async () => {
          pane.dispatchEvent(new Event('scroll'));
          await new Promise((done) => requestAnimationFrame(() => done(null)));
        });
      };
      const more = () =>
        [...container.querySelectorAll('button')].find((b) => b.textContent?.startsWith('显示更多'));
      // The rows in view and twenty below them are drawn, of a page and its next-page row.
      expect(total()).toBe(TREE_PAGE + 1);
      expect(rows()).toEqual(names.slice(0, 40));
      expect(more()).toBeUndefined();
      await scrollTo(TREE_PAGE - 10);
      expect(rows()).toEqual(names.slice(TREE_PAGE - 30, TREE_PAGE));
      expect(more()?.textContent).toBe(`显示更多（已显示 ${TREE_PAGE} 项）`);

      await act(async () => more()!.click());
      expect(fake.listWorkspaceEntries).toHaveBeenLastCalledWith('/w', '', 'ws', TREE_PAGE, TREE_PAGE);
      expect(total()).toBe(names.length);
      await scrollTo(names.length - 20);
      expect(rows()).toEqual(names.slice(names.length - 40));
      // The short last page offers nothing more.
      expect(more()).toBeUndefined();

      // A refresh lists again as many entries as are shown, at once.
      const refresh = [...container.querySelectorAll('button')].find(
        (b) => b.getAttribute('aria-label') === '刷新文件列表',
      );
      await act(async () => refresh?.click());
      expect(fake.listWorkspaceEntries).toHaveBeenLastCalledWith('/w', '', 'ws', 0, 2 * TREE_PAGE);
      expect(total()).toBe(names.length);
    } finally {
      height.mockRestore();
    }
  });

  const stopButton = () => [...container.querySelectorAll('button')].find((b) => b.textContent === '停止');

  it.each([
    ['an SSH workspace', 'ssh' as const, true],
    ['a local workspace', 'local' as const, false],
  ])('offers a stop once the listing of %s has waited more than a moment', async (_, kind, offered) => {
    vi.useFakeTimers();
    try {
      let fail: (e: Error) => void = () => {};
      fake.listWorkspaceEntries.mockImplementation(() => new Promise((_r, reject) => (fail = reject)));
      fake.cancelWorkspaceCalls.mockImplementation(async () =>
        fail(new Error('已取消：SSH 工作区的调用已停止。')),
      );
      await act(async () => root.render(<FilesView workspace={workspace('ws', '/srv/app', kind)} />));
      await act(async () => vi.advanceTimersByTime(SLOW_WAIT_MS / 2));
      expect(stopButton()).toBeUndefined();
      await act(async () => vi.advanceTimersByTime(SLOW_WAIT_MS));
      if (!offered) {
        expect(stopButton()).toBeUndefined();
        return;
      }
      await act(async () => stopButton()!.click());
      expect(fake.cancelWorkspaceCalls).toHaveBeenCalledWith('/srv/app', 'ws');
      expect(container.querySelector('[role="alert"]')?.textContent).toBe('已取消：SSH 工作区的调用已停止。');
      expect(stopButton()).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });
});
