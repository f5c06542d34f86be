// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({ searchWorkspaceText: vi.fn(), cancelWorkspaceCalls: vi.fn() }));
vi.mock('../../../lib/bridge', () => ({ bridge: fake, isDesktopShell: () => false }));
const opener = vi.hoisted(() => ({ openWorkspaceFile: vi.fn(async () => true) }));
vi.mock('../../../lib/services/openWorkspaceFile', () => opener);

import type { WorkspaceRecord } from '../../../lib/store/records';
import { SLOW_WAIT_MS } from '../../../lib/requests/slowWait';
import { SearchView } from './SearchView';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const remote: WorkspaceRecord = {
  id: 'ws',
  name: 'ws',
  defaultName: 'ws',
  customName: null,
  rootPath: '/srv/app',
  locationKind: 'ssh',
  connectionId: 'conn',
  remotePath: '/srv/app',
  locationLabel: null,
  branch: 'main',
  currentWriter: 'codex',
  activeAgent: 'codex',
  dirtyFiles: 0,
  failingChecks: 0,
  lastSnapshot: null,
};

let root: Root;
let container: HTMLDivElement;

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.clearAllMocks();
  vi.useRealTimers();
});

const stopButton = () => [...container.querySelectorAll('button')].find((b) => b.textContent === '停止');
const summary = () => container.querySelector('[data-search-summary]')?.textContent ?? '';

describe('workspace search on an SSH host', () => {
  it('offers a stop while a search waits, and shows that it was cancelled', async () => {
    let fail: (e: Error) => void = () => {};
    fake.searchWorkspaceText.mockImplementation(() => new Promise((_r, reject) => (fail = reject)));
    fake.cancelWorkspaceCalls.mockImplementation(async () =>
      fail(new Error('已取消：SSH 工作区的调用已停止。')),
    );
    await act(async () => root.render(<SearchView workspace={remote} />));
    const input = container.querySelector<HTMLInputElement>('input[aria-label="搜索工作区"]')!;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(input, 'needle');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(summary()).toContain('正在搜索...');
    expect(stopButton()).toBeUndefined();
    await act(async () => vi.advanceTimersByTime(SLOW_WAIT_MS));
    await act(async () => stopButton()!.click());
    expect(fake.cancelWorkspaceCalls).toHaveBeenCalledWith('/srv/app', 'ws');
    expect(summary().trim()).toBe('已取消：SSH 工作区的调用已停止。');
    expect(stopButton()).toBeUndefined();
  });
});

describe('workspace search', () => {
  const local: WorkspaceRecord = { ...remote, locationKind: 'local', connectionId: null, remotePath: null };
  const answer = (path: string, line: number, column: number) => ({
    files: [{ path, matchCount: 1, matches: [{ line, column, endColumn: column + 4, preview: 'x' }] }],
    fileCount: 1,
    matchCount: 1,
    limitHit: false,
  });
  const type = async (text: string) => {
    const input = container.querySelector<HTMLInputElement>('input[aria-label="搜索工作区"]')!;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  };
  const hits = () =>
    [...container.querySelectorAll('button[title*=":"]')].map((b) => b.getAttribute('title'));

  it('shows no answer of the last query under a new one, and opens a hit at its line', async () => {
    const pending = new Map<string, (a: unknown) => void>();
    fake.searchWorkspaceText.mockImplementation(
      (_root: string, o: { query: string }) => new Promise((resolve) => pending.set(o.query, resolve)),
    );
    await act(async () => root.render(<SearchView workspace={local} />));
    await type('alpha');
    await act(async () => pending.get('alpha')!(answer('a.ts', 7, 3)));
    expect(hits()).toEqual(['a.ts:7:3']);
    expect(summary()).toContain('1 个文件');

    // The new query's search still runs: nothing of the old one is shown or can be clicked.
    await type('beta');
    expect(hits()).toEqual([]);
    expect(summary()).toContain('正在搜索...');
    // An answer of the old query that comes late is dropped.
    await act(async () => pending.get('alpha')!(answer('late.ts', 1, 1)));
    expect(hits()).toEqual([]);
    await act(async () => pending.get('beta')!(answer('b.ts', 12, 5)));
    expect(hits()).toEqual(['b.ts:12:5']);

    const hit = container.querySelector<HTMLButtonElement>('button[title="b.ts:12:5"]')!;
    await act(async () => hit.click());
    expect(opener.openWorkspaceFile).toHaveBeenCalledWith(local, 'b.ts', { line: 12, column: 5 });
  });
});
