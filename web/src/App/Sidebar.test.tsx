// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { normalizeTab, normalizeWorkspace } from '../lib/store/records';
import { initialPageState, pageStore } from '../lib/store/store';
import { SIDEBAR_COLLAPSED_KEY, Sidebar, contextMenuPosition } from './Sidebar';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement;
const reorder = vi.fn();

const api = normalizeWorkspace({ id: 'w1', name: 'api', rootPath: '/src/api' });
const ops = normalizeWorkspace({ id: 'w2', name: 'ops', rootPath: '/srv/ops', locationKind: 'ssh' });

function seed(streaming = false) {
  pageStore.store.setState({
    ...initialPageState(),
    workspaces: [api, ops],
    terminalTabs: [
      normalizeTab({ id: 'A', title: 'api', status: streaming ? 'streaming' : 'idle' }, api),
      normalizeTab({ id: 'B', title: 'api · 2', planMode: true, selectedCli: 'claude' }, api),
      normalizeTab({ id: 'C', title: 'ops' }, ops),
    ],
    activeTerminalTabId: 'A',
    reorderTerminalTabs: reorder,
  });
}

async function render(path = '/terminal') {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => {
    root?.render(
      <MemoryRouter initialEntries={[path]}>
        <Sidebar />
      </MemoryRouter>,
    );
  });
}

const rowOf = (id: string) => container.querySelector(`[data-tab-row="${id}"]`) as HTMLElement;
const mouse = (target: EventTarget, type: string, x: number, y = 0) =>
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0 }));
  });
const enter = (el: HTMLElement) =>
  act(() => {
    el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body }));
  });

beforeEach(() => {
  localStorage.clear();
  reorder.mockReset();
  seed();
});
afterEach(() => {
  act(() => root?.unmount());
  container.remove();
});

describe('sidebar', () => {
  it.each([
    ['/terminal', '终端交互'],
    ['/automation', '自动化'],
    ['/automation/jobs/j1', '自动化'],
    ['/automation/workflows/w1/edit', '工作流'],
    ['/automation/other', null],
  ])('on %s the current page is %s', async (path, label) => {
    await render(path);
    const current = container.querySelector('nav [aria-current="page"]');
    expect(current?.textContent ?? null).toBe(label);
  });

  it('a drag that ends back over the dragged row moves onto the last other row entered', async () => {
    await render();
    await mouse(rowOf('A'), 'mousedown', 10);
    await mouse(window, 'mousemove', 30);
    await enter(rowOf('C'));
    await enter(rowOf('A'));
    await mouse(window, 'mouseup', 30);
    expect(reorder).toHaveBeenCalledWith('A', 'C');
  });

  it('a press on the "×" or a move under 6 pixels starts no drag', async () => {
    await render();
    const close = rowOf('A').querySelector('[data-tab-close]') as HTMLElement;
    await mouse(close, 'mousedown', 10);
    await mouse(window, 'mousemove', 40);
    await enter(rowOf('C'));
    await mouse(window, 'mouseup', 40);
    await mouse(rowOf('A'), 'mousedown', 10);
    await mouse(window, 'mousemove', 15);
    await enter(rowOf('C'));
    await mouse(window, 'mouseup', 15);
    expect(reorder).not.toHaveBeenCalled();
  });

  it('shows the badges, and no cloning while the active tab streams', async () => {
    seed(true);
    await render();
    expect(rowOf('B').textContent).toContain('PLAN');
    expect(rowOf('C').textContent).toContain('SSH');
    expect(rowOf('A').textContent).not.toContain('SSH');
    const clone = container.querySelector('[aria-label="克隆当前工作区"]') as HTMLButtonElement;
    expect(clone.disabled).toBe(true);
  });

  it('tells two tabs of one folder apart by their CLI, and marks the one whose turn runs', async () => {
    seed(true);
    await render();
    const cliOf = (id: string) => rowOf(id).querySelector('[data-tab-cli]')?.getAttribute('data-tab-cli');
    expect([cliOf('A'), cliOf('B')]).toEqual(['codex', 'claude']);
    expect(rowOf('A').textContent).toContain('Codex');
    expect(rowOf('B').textContent).toContain('Claude');
    expect(rowOf('A').textContent).toContain('正在运行');
    expect(rowOf('B').textContent).not.toContain('正在运行');
    act(() => root?.unmount());
    container.remove();
    localStorage.setItem(SIDEBAR_COLLAPSED_KEY, 'true');
    await render();
    // Collapsed, the marks move into the row's name.
    expect(rowOf('A').querySelector('button')?.getAttribute('aria-label')).toBe('api · Codex · 正在运行');
  });

  it('a stored "true" opens it collapsed, 72 pixels wide, without close buttons', async () => {
    localStorage.setItem(SIDEBAR_COLLAPSED_KEY, 'true');
    await render();
    const aside = container.querySelector('[data-sidebar]') as HTMLElement;
    expect(aside.style.width).toBe('72px');
    expect(container.querySelector('[data-tab-close]')).toBeNull();
  });

  it('says why "打开目录" opened nothing when the folder chooser fails, for eight seconds', async () => {
    vi.useFakeTimers();
    try {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      pageStore.store.setState({
        openWorkspaceFolder: vi.fn().mockRejectedValue('没有可以显示文件对话框的显示器。'),
      });
      await render();
      const open = container.querySelector('[aria-label="打开目录"]') as HTMLButtonElement;
      await act(async () => open.click());
      expect(pageStore.store.getState().floatingNotifications).toMatchObject([
        { title: '无法打开目录', message: '没有可以显示文件对话框的显示器。', tone: 'error' },
      ]);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(8000);
      });
      expect(pageStore.store.getState().floatingNotifications).toEqual([]);
      error.mockRestore();
    } finally {
      vi.useRealTimers();
    }
  });

  it('places a context menu opened at (0, 0) at (12, 12)', () => {
    expect(contextMenuPosition(0, 0)).toEqual({ left: 12, top: 12 });
    expect(contextMenuPosition(100, 40)).toEqual({ left: 106, top: 46 });
  });
});
