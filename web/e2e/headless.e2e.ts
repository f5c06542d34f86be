// A real `quarrow --headless` seen from a plain browser, as a new user meets it: folders are added
// through the page's own dialog (no desktop chooser can reach a browser), a restart under an open
// page says the page lost its Quarrow, and the update check of a build without a release feed says
// so once. The cases run in order on one data folder.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, invoke, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

let q: Quarrow;
let home: string;
let projects: string;

interface StoredState {
  workspaces: { id: string; name: string; rootPath: string }[];
}

const storedRoots = async (page: Page) =>
  (await invoke<StoredState>(page, 'load_terminal_state')).workspaces.map((w) => w.rootPath);

beforeAll(async () => {
  q = new Quarrow();
  home = join(q.root, 'home');
  projects = join(home, 'projects');
  mkdirSync(join(projects, 'demo-app'), { recursive: true });
  mkdirSync(join(projects, 'docs'));
  mkdirSync(join(projects, '.hidden'));
  writeFileSync(join(projects, 'notes.txt'), 'not a folder\n');
  mkdirSync(join(home, 'main'));
  await seedTerminalState(
    q,
    [
      { id: 'ws-main', name: 'main', rootPath: join(home, 'main') },
      { id: 'ws-gone', name: 'gone', rootPath: join(home, 'gone') },
    ],
    [
      { id: 'T1', title: 'main', workspaceId: 'ws-main' },
      { id: 'T2', title: 'gone', workspaceId: 'ws-gone' },
    ],
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

describe('the page folder dialog', () => {
  it('adds a real folder from the sidebar, completing names from the native side, and refuses what is no folder', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await page.getByRole('button', { name: '打开目录' }).click();
    const dialog = page.getByRole('dialog', { name: '打开目录' });
    const field = dialog.getByLabel('目录路径');
    // It starts at the home folder, with the recent project root as another start.
    await expect.poll(() => field.inputValue()).toBe(home + '/');
    await dialog.getByRole('group', { name: '起点' }).getByRole('button', { name: 'main' }).waitFor();

    await field.fill(projects + '/');
    const matches = dialog.getByRole('list', { name: '匹配的目录' }).getByRole('button');
    await expect.poll(() => matches.allTextContents()).toEqual(['demo-app', 'docs']);
    await field.fill(projects + '/de');
    await expect.poll(() => matches.allTextContents()).toEqual(['demo-app']);
    await field.press('Tab');
    await expect.poll(() => field.inputValue()).toBe(join(projects, 'demo-app') + '/');

    // Refused where it is picked, in the native side's words; the dialog stays.
    for (const [typed, text] of [
      [join(projects, 'missing'), `Folder does not exist: ${join(projects, 'missing')}`],
      [join(projects, 'notes.txt'), `Not a folder: ${join(projects, 'notes.txt')}`],
      ['projects/demo-app', 'Folder path must be absolute: projects/demo-app'],
    ]) {
      await field.fill(typed);
      await dialog.getByRole('button', { name: '打开', exact: true }).click();
      await expect.poll(() => dialog.getByRole('alert').textContent()).toBe(text);
    }
    const seeded = [join(home, 'main'), join(home, 'gone')];
    expect(await storedRoots(page)).toEqual(seeded);

    await field.fill(join(projects, 'demo-app') + '/');
    await field.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => storedRoots(page)).toEqual([...seeded, join(projects, 'demo-app')]);
    await page.getByRole('button', { name: '工作区' }).filter({ hasText: 'demo-app' }).waitFor();
    expect(await page.getByText('无法打开目录').count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });

  it('makes the folder just added the workspace a new workflow starts in', async () => {
    const { page } = await q.open('/automation/workflows/new');
    const workspace = page.getByRole('combobox', { name: '工作区' });
    await expect
      .poll(() => workspace.evaluate((el) => (el as HTMLSelectElement).selectedOptions[0]?.textContent ?? ''))
      .toBe('demo-app');
  });

  it("serves the project list's add button too, and a cancelled dialog adds nothing", async () => {
    const { page } = await q.open('/settings?section=projects');
    const before = await storedRoots(page);
    await page.getByRole('button', { name: '添加项目' }).click();
    const dialog = page.getByRole('dialog', { name: '打开目录' });
    await dialog.getByLabel('目录路径').fill(join(projects, 'docs'));
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '添加项目' }).click();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await storedRoots(page)).toEqual(before);
  });
});

describe('a workspace whose folder went', () => {
  it('says so when a prompt is sent there, not that the CLI failed to start', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await page.locator('[data-tab-row="T2"] button').first().click();
    await page.locator('[data-route-frame="terminal"][data-tab-id="T2"]').waitFor();
    const box = page.getByRole('combobox', { name: '输入提示词' });
    await box.fill('Anything there?');
    await box.press('Enter');
    const gone = `The workspace folder ${join(home, 'gone')} no longer exists; open an existing folder.`;
    await page.getByText(gone).first().waitFor({ timeout: 20000 });
    await page.locator('[data-tab-row="T1"] button').first().click();
  });
});

describe('a restart under an open page', () => {
  it('says the page lost its Quarrow, keeps the workbench, and throws nothing uncaught', async () => {
    const { page, pageErrors, consoleErrors } = await q.open();
    await shownWorkbench(page);
    const mainTab = page.locator('[data-tab-row="T1"]');
    await mainTab.waitFor();
    await q.restart();
    const notice = page.locator('[data-connection-notice]');
    await notice.waitFor({ timeout: 20000 });
    expect(await notice.textContent()).toContain('Quarrow is not connected');
    expect(await notice.textContent()).toContain('address');
    // The page keeps what it showed; it never turns into an empty workbench.
    expect(await page.getByText('No conversation started yet.').count()).toBe(0);
    expect(await mainTab.isVisible()).toBe(true);

    // A reload holds a cookie of the Quarrow that went: the page says so and shows no workbench.
    await page.reload();
    await page.locator('[data-connection-notice="refused"]').waitFor({ timeout: 20000 });
    const centre = await page.evaluate(() => {
      const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      return hit?.closest('[data-connection-notice]') !== null;
    });
    expect(centre).toBe(true);
    expect(pageErrors.filter((e) => e.includes('connection to Quarrow was lost'))).toEqual([]);
    expect(consoleErrors.filter((e) => e.includes('connection to Quarrow was lost'))).toEqual([]);

    // The address the new Quarrow printed lets a browser in again, with the stored workbench.
    const again = await q.open();
    await shownWorkbench(again.page);
    await again.page.locator('[data-tab-row="T1"]').waitFor();
  });
});

describe('the update check of a build without a release feed', () => {
  it('says once that no feed is configured, and no card covers the page', async () => {
    const { page } = await q.open('/settings/general');
    await page.getByText('未配置更新源').waitFor();
    expect(await page.getByText('已是最新版本').count()).toBe(0);
    const check = page.getByRole('button', { name: '检查更新' });
    expect(await check.isDisabled()).toBe(true);
    expect(await page.getByRole('region', { name: 'Application notifications' }).count()).toBe(0);
    expect(await page.getByText('更新失败，请重试。').count()).toBe(0);
  });
});
