// A real `quarrow --headless` seen from a plain browser, as a new user meets it: folders are added
// through the page's own dialog (no desktop chooser can reach a browser), a restart under an open
// page says the page lost its Quarrow, no control of any route is covered, and the update check of
// a build without a release feed says so once. The cases run in order on one data folder.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, answersAgain, invoke, shownWorkbench } from './harness';
import { ROUTES } from './routes';
import { seedTerminalState } from './seed';
import { watchSettling } from './settling';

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
      [join(projects, 'missing'), `目录不存在：${join(projects, 'missing')}`],
      [join(projects, 'notes.txt'), `不是目录：${join(projects, 'notes.txt')}`],
      ['projects/demo-app', '目录路径必须是绝对路径：projects/demo-app'],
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
    const gone = `工作区目录 ${join(home, 'gone')} 已不存在；请打开一个存在的目录。`;
    await page.getByText(gone).first().waitFor({ timeout: 20000 });
    await page.locator('[data-tab-row="T1"] button').first().click();
  });
});

describe('a restart under an open page', () => {
  it('finds its Quarrow again by itself, keeps the workbench, and throws nothing uncaught', async () => {
    const { page, pageErrors, consoleErrors } = await q.open();
    await shownWorkbench(page);
    const mainTab = page.locator('[data-tab-row="T1"]');
    await mainTab.waitFor();
    await q.restart();
    // The data folder keeps the page's cookie: the page reconnects without a new address.
    const notice = page.locator('[data-connection-notice]');
    await answersAgain(page);
    await shownWorkbench(page);
    await mainTab.waitFor();
    expect(await notice.count()).toBe(0);
    // It never turns into an empty workbench.
    expect(await page.getByText('No conversation started yet.').count()).toBe(0);

    // A reload holds the same cookie: the stored workbench comes back.
    await page.reload();
    await shownWorkbench(page);
    await mainTab.waitFor();
    expect(
      pageErrors.filter((e) => e.includes('与 Quarrow 的连接已断开')),
      JSON.stringify(pageErrors),
    ).toEqual([]);
    expect(
      consoleErrors.filter((e) => e.includes('与 Quarrow 的连接已断开')),
      JSON.stringify(consoleErrors),
    ).toEqual([]);
  });
});

describe('a minute of downtime under an open page', () => {
  it('keeps reconnecting, says so meanwhile, and finds its Quarrow again', { timeout: 180000 }, async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await q.halt();
    const notice = page.locator('[data-connection-notice="lost"]');
    await notice.waitFor();
    expect(await notice.textContent()).toContain('正在重新连接');
    // The downtime itself, not a wait for a result: past it, a loop that gives up would have.
    await new Promise((r) => setTimeout(r, 60000));
    expect(await notice.textContent()).toContain('正在重新连接');
    await q.start();
    await answersAgain(page);
    await shownWorkbench(page);
  });
});

// Every control of a route, hit at its centre and halfway to each corner: what the browser finds
// there must be the control itself (or inside it, or its label). Controls scrolled out of their
// box are left out.
async function coveredControls(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const describe = (el: Element) => {
      const label = el.getAttribute('aria-label') ?? el.getAttribute('title') ?? el.textContent ?? '';
      return `${el.tagName.toLowerCase()} "${label.trim().slice(0, 40)}"`;
    };
    const shown = (el: Element, x: number, y: number) => {
      if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
      for (let a = el.parentElement; a; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
        const box = a.getBoundingClientRect();
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return false;
      }
      return true;
    };
    const selector =
      'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="tab"], ' +
      '[role="radio"], [role="switch"], [role="checkbox"], [role="combobox"], [role="separator"]';
    const out: string[] = [];
    for (const el of Array.from(document.querySelectorAll(selector))) {
      const r = el.getBoundingClientRect();
      if (r.width < 4 || r.height < 4) continue;
      const own = getComputedStyle(el);
      if (own.visibility === 'hidden' || own.pointerEvents === 'none' || Number(own.opacity) === 0) continue;
      const label = (el as HTMLInputElement).labels?.[0];
      for (const [fx, fy] of [
        [0.5, 0.5],
        [0.25, 0.25],
        [0.75, 0.25],
        [0.25, 0.75],
        [0.75, 0.75],
      ]) {
        const x = r.left + r.width * fx;
        const y = r.top + r.height * fy;
        if (!shown(el, x, y)) continue;
        const hit = document.elementFromPoint(x, y);
        if (!hit || el === hit || el.contains(hit)) continue;
        if (label && (label === hit || label.contains(hit))) continue;
        out.push(`${describe(el)} under ${describe(hit)}`);
        break;
      }
    }
    return out;
  });
}

describe('the controls of every route', () => {
  // Every route at two widths: several times a plain test's time on a loaded machine.
  it.each([
    ['a browser', false],
    ["Quarrow's own window", true],
  ])('are not covered at 1280 and 1920 pixels wide in %s', async (_where, ownWindow) => {
    const { page, context } = await q.open();
    const settling = watchSettling(page);
    if (ownWindow)
      await context.addInitScript(() => Object.defineProperty(window, '__QUARROW_WINDOW__', { value: true }));
    const covered: string[] = [];
    for (const [width, height] of [
      [1280, 800],
      [1920, 1080],
    ]) {
      await page.setViewportSize({ width, height });
      for (const route of ROUTES) {
        await page.goto(q.origin + route);
        await page.locator('[data-route-frame]').first().waitFor({ timeout: 20000 });
        const controls = await page.locator('[aria-label="关闭窗口"]').count();
        expect(controls, `${route} window controls`).toBe(ownWindow ? 1 : 0);
        // A cover still there once the route's loads answered and its lazy parts drew is a fault.
        await settling.settled();
        for (const cover of await coveredControls(page)) covered.push(`${width} ${route}: ${cover}`);
      }
    }
    expect(covered).toEqual([]);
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
