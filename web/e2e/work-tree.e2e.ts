// Panels that follow the work tree in Chromium against a real `quarrow --headless`: a file
// changed on disk shows in the Git tab and in the project list's counts without reopening either,
// and opening a folder that already is a workspace adds no second row.

import { execFileSync } from 'node:child_process';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, invoke, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

let q: Quarrow;
let repo: string;

const git = (...args: string[]) => execFileSync('git', args, { cwd: repo, encoding: 'utf8', env: q.env });
const statusCount = () => git('status', '--porcelain').split('\n').filter(Boolean).length;

beforeAll(async () => {
  q = new Quarrow();
  repo = join(q.root, 'demo');
  mkdirSync(repo);
  git('init', '-q', '-b', 'main');
  git('config', 'user.name', 'Check');
  git('config', 'user.email', 'check@example.invalid');
  writeFileSync(join(repo, 'tracked.txt'), 'first\n');
  git('add', '.');
  git('commit', '-q', '-m', 'start');
  symlinkSync(repo, join(q.root, 'demo-link'));
  await seedTerminalState(
    q,
    [{ id: 'ws-demo', name: 'demo', rootPath: repo }],
    [{ id: 'tab-demo', title: 'demo', workspaceId: 'ws-demo' }],
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

async function gitTab(): Promise<Page> {
  const { page } = await q.open();
  await shownWorkbench(page);
  const expand = page.getByRole('button', { name: '展开右侧边栏' });
  if (await expand.count()) await expand.click();
  await page.getByRole('button', { name: 'Git', exact: true }).click();
  await page.locator('[data-workspace-right-panel="git"]').waitFor();
  return page;
}

describe('panels that follow the work tree', () => {
  it('shows a file changed on disk in the open Git tab without reopening it', async () => {
    const page = await gitTab();
    await page.getByText('No changes detected.').waitFor();
    writeFileSync(join(repo, 'tracked.txt'), 'first\nchanged on disk\n');
    await page.locator('[data-change-row="tracked.txt"]').waitFor();
    writeFileSync(join(repo, 'fresh.txt'), 'new\n');
    await page.locator('[data-change-row="fresh.txt"]').waitFor();
    // A commit made outside the page empties the tab again.
    git('add', '-A');
    git('commit', '-q', '-m', 'outside');
    await page.getByText('No changes detected.').waitFor();
  });

  it('counts in the project list what git status lists, after a change and after a reload', async () => {
    const { page } = await q.open('/settings?section=projects');
    const row = page.locator('[data-project-row="ws-demo"]');
    await expect.poll(() => row.textContent()).toContain('可直接进入工作');
    writeFileSync(join(repo, 'tracked.txt'), 'again\n');
    writeFileSync(join(repo, 'other.txt'), 'untracked\n');
    expect(statusCount()).toBe(2);
    await expect.poll(() => row.textContent()).toContain(`${statusCount()} 个文件待整理`);
    await page.reload();
    await expect.poll(() => row.textContent()).toContain(`${statusCount()} 个文件待整理`);
  });

  it.each([
    ['its own path with a trailing slash', () => `${repo}/`],
    ['a link to it', () => join(q.root, 'demo-link')],
  ])('opening the folder again by %s goes to the workspace and adds no row', async (_name, path) => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await page.getByRole('button', { name: '打开目录' }).first().click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('目录路径').fill(path());
    await dialog.getByRole('button', { name: '打开', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect
      .poll(async () => {
        const state = await invoke<{ workspaces: { id: string }[] }>(page, 'load_terminal_state');
        return state.workspaces.map((w) => w.id);
      })
      .toEqual(['ws-demo']);
  });
});
