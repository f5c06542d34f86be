// The sidebar in Chromium against a real `quarrow --headless` with two stored workspaces (one on
// SSH) and three tabs; what the mouse and the keyboard do there must reach the native store.
// The cases run in order on one data folder, each in a new browser context.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, invoke, seriousAxeFindings, shownWorkbench } from './harness';
import { seedMessage, seedSession, seedTerminalState } from './seed';

let q: Quarrow;
let apiRoot: string;

interface StoredState {
  workspaces: { id: string; name: string; customName?: string | null }[];
  terminalTabs: { id: string; title: string }[];
  activeTerminalTabId: string | null;
}

const stored = (page: Page) => invoke<StoredState>(page, 'load_terminal_state');
const storedTitles = async (page: Page) => (await stored(page)).terminalTabs.map((t) => t.title);
const row = (page: Page, id: string) => page.locator(`[data-tab-row="${id}"]`);
const rowButton = (page: Page, id: string) => row(page, id).locator('button').first();

beforeAll(async () => {
  q = new Quarrow();
  apiRoot = join(q.root, 'api');
  mkdirSync(apiRoot);
  const api = { id: 'ws-api', name: 'api', rootPath: apiRoot };
  const ops = {
    id: 'ws-ops',
    name: 'ops',
    rootPath: '/srv/ops',
    remotePath: '/srv/ops',
    locationKind: 'ssh',
    connectionId: 'conn-1',
    branch: 'workspace',
  };
  const tabs = [
    { id: 'A', title: 'api', workspaceId: 'ws-api' },
    { id: 'B', title: 'api · 2', workspaceId: 'ws-api' },
    { id: 'C', title: 'ops', workspaceId: 'ws-ops' },
  ];
  await seedTerminalState(q, [api, ops], tabs);
  await q.seed('append_chat_messages', {
    request: {
      seeds: tabs.map((tab) => {
        const ws =
          tab.workspaceId === 'ws-api'
            ? { rootPath: apiRoot, name: 'api' }
            : { rootPath: '/srv/ops', name: 'ops' };
        return seedSession(tab, ws, [
          seedMessage({ id: `msg-${tab.id}`, role: 'system', content: `Session started for ${ws.name}.` }),
        ]);
      }),
    },
  });
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

describe('sidebar against the native store', () => {
  it('shows every tab with its workspace, and has no serious accessibility finding', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await expect.poll(() => row(page, 'C').textContent()).toContain('SSH');
    expect(await row(page, 'A').textContent()).toContain(apiRoot);
    expect(await row(page, 'C').textContent()).toContain('/srv/ops');
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it('dragging the first tab onto the third stores B, C, A', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    const from = await row(page, 'A').boundingBox();
    const to = await row(page, 'C').boundingBox();
    if (!from || !to) throw new Error('rows not laid out');
    await page.mouse.move(from.x + 20, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + 20, to.y + to.height / 2, { steps: 12 });
    await page.mouse.up();
    await expect
      .poll(async () => (await stored(page)).terminalTabs.map((t) => t.id))
      .toEqual(['B', 'C', 'A']);
    // The release did not select the dragged tab.
    expect((await stored(page)).activeTerminalTabId).toBe('A');
  });

  it('cloning the tab titled after its workspace stores the next free number and makes it active', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await rowButton(page, 'A').click();
    await page.getByRole('button', { name: '克隆当前工作区' }).click();
    await expect.poll(() => storedTitles(page)).toEqual(['api · 2', 'ops', 'api', 'api · 3']);
    const state = await stored(page);
    expect(state.activeTerminalTabId).toBe(state.terminalTabs[3].id);
  });

  it('renaming the workspace from its context menu retitles its tabs with their numbers', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    // Escape closes the menu and gives the focus back to the row.
    await rowButton(page, 'A').click({ button: 'right' });
    await expect(page.getByRole('menu', { name: '工作区' }).isVisible()).resolves.toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('menu', { name: '工作区' }).count()).toBe(0);
    expect(await rowButton(page, 'A').evaluate((el) => el === document.activeElement)).toBe(true);

    await rowButton(page, 'A').click({ button: 'right' });
    await page.getByRole('menuitem', { name: '重命名工作区' }).click();
    const field = page.getByLabel('工作区名称');
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await field.inputValue()).toBe('api');
    await field.fill('svc');
    await field.press('Enter');
    await expect.poll(() => storedTitles(page)).toEqual(['svc · 2', 'ops', 'svc', 'svc · 3']);
    // The stored workspace record keeps the name only; the custom name lives in the page.
    expect((await stored(page)).workspaces[0].name).toBe('svc');
    // The SSH workspace offers no local location.
    await rowButton(page, 'C').click({ button: 'right' });
    const reveal = page.getByRole('menuitem', { name: '打开工作区位置' });
    expect(await reveal.isDisabled()).toBe(true);
    expect(await reveal.getAttribute('title')).toBe('远程工作区不能在本机打开位置');
  });

  it('closing a tab with its "×" removes its stored session once its undo offer ends', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    expect(await invoke(page, 'load_terminal_session', { terminalTabId: 'C' })).not.toBeNull();
    await page.getByRole('button', { name: '关闭 ops' }).click();
    await expect.poll(async () => (await stored(page)).terminalTabs.map((t) => t.id)).not.toContain('C');
    expect(await invoke(page, 'load_terminal_session', { terminalTabId: 'C' })).not.toBeNull();
    await page
      .getByRole('group', { name: '已关闭标签页 ops' })
      .getByRole('button', { name: '知道了' })
      .click();
    await expect.poll(() => invoke(page, 'load_terminal_session', { terminalTabId: 'C' })).toBeNull();
  });

  it('Enter on a focused row activates its tab', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await rowButton(page, 'B').focus();
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await stored(page)).activeTerminalTabId).toBe('B');
    expect(await page.locator('[data-route-frame="terminal"]').getAttribute('data-tab-id')).toBe('B');
  });

  it('the collapsed sidebar stays collapsed, 72 pixels wide, after a reload', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await page.getByRole('button', { name: '收起' }).click();
    const width = () => page.locator('[data-sidebar]').evaluate((el) => el.getBoundingClientRect().width);
    await expect.poll(width).toBe(72);
    await page.reload();
    await shownWorkbench(page);
    expect(await page.locator('[data-sidebar]').getAttribute('data-collapsed')).toBe('true');
    await expect.poll(width).toBe(72);
    expect(await page.getByRole('button', { name: '关闭 api · 2' }).count()).toBe(0);
    expect(await seriousAxeFindings(page)).toEqual([]);
  });
});
