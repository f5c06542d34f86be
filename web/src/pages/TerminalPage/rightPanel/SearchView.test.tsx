// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({ searchWorkspaceText: vi.fn(), cancelWorkspaceCalls: vi.fn() }));
vi.mock('../../../lib/bridge', () => ({ bridge: fake, isDesktopShell: () => false }));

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
