// The git workbench drawer in Chromium against a real `quarrow --headless`: a repository one
// commit ahead of its bare remote on disk, and a second clone that pushes to the same remote.
// Every action is checked with git on the repositories.

import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, seriousAxeFindings, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

let q: Quarrow;
let bare: string;
let repo: string;
let other: string;

const git = (cwd: string, ...args: string[]) =>
  execFileSync('git', args, { cwd, encoding: 'utf8', env: { ...q.env, GIT_CONFIG_NOSYSTEM: '1' } }).trim();

function commitFile(cwd: string, name: string, text: string, subject: string) {
  writeFileSync(join(cwd, name), text);
  git(cwd, 'add', name);
  git(cwd, 'commit', '-q', '-m', subject);
}

beforeAll(async () => {
  q = new Quarrow();
  writeFileSync(join(q.root, 'home/.gitconfig'), '[user]\n\tname = Check\n\temail = check@example.invalid\n');
  bare = join(q.root, 'remote.git');
  repo = join(q.root, 'repo');
  other = join(q.root, 'other');
  git(q.root, 'init', '-q', '--bare', '-b', 'main', bare);
  mkdirSync(repo);
  git(repo, 'init', '-q', '-b', 'main');
  commitFile(repo, 'a.txt', 'a\n', 'first');
  git(repo, 'remote', 'add', 'origin', bare);
  git(repo, 'push', '-q', '-u', 'origin', 'main');
  commitFile(repo, 'b.txt', 'b\n', 'ahead by one');
  git(q.root, 'clone', '-q', bare, other);
  await seedTerminalState(
    q,
    [{ id: 'ws-repo', name: 'repo', rootPath: repo }],
    [{ id: 'tab-repo', title: 'repo', workspaceId: 'ws-repo' }],
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

async function openDrawer(): Promise<Page> {
  const { page } = await q.open();
  await shownWorkbench(page);
  await page.getByRole('button', { name: '设置', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Git' }).click();
  await page.locator('[data-frame="git-drawer"]').waitFor();
  return page;
}

describe('git workbench against the native side', () => {
  it('opens from the settings menu with its commit count', async () => {
    const page = await openDrawer();
    await expect.poll(() => page.locator('[data-commit-count]').textContent()).toBe('2 个提交');
    await page.locator('[data-commit]').first().waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
    const handle = page.getByRole('separator', { name: 'Resize changes and branches' });
    const before = Number(await handle.getAttribute('aria-valuenow'));
    await handle.focus();
    await page.keyboard.press('ArrowLeft');
    await expect.poll(async () => Number(await handle.getAttribute('aria-valuenow'))).toBe(before - 10);
  });

  it('pushes the ahead commit to the bare remote', async () => {
    const page = await openDrawer();
    const chip = page.getByRole('button', { name: '推送', exact: true });
    await expect.poll(() => chip.isEnabled()).toBe(true);
    await chip.click();
    const dialog = page.getByRole('dialog', { name: '推送变更' });
    await dialog.locator('[data-push-commit]').first().waitFor();
    expect(await dialog.locator('[data-push-commit]').count()).toBe(1);
    await dialog.getByText('ahead by one').first().waitFor();
    await dialog.locator('[data-push-details]').getByText('变更文件 1').waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
    await dialog.getByRole('button', { name: '推送', exact: true }).click();
    await expect
      .poll(() => git(bare, 'rev-parse', 'main'), { timeout: 20000 })
      .toBe(git(repo, 'rev-parse', 'HEAD'));
  });

  it('pulls with --ff-only what the second clone pushed', async () => {
    git(other, 'pull', '-q', 'origin', 'main');
    commitFile(other, 'c.txt', 'c\n', 'from the other clone');
    git(other, 'push', '-q', 'origin', 'main');
    const page = await openDrawer();
    const chip = page.getByRole('button', { name: '拉取', exact: true });
    await expect.poll(() => chip.isEnabled()).toBe(true);
    await chip.click();
    const dialog = page.getByRole('dialog', { name: '拉取变更' });
    await dialog.getByRole('radio', { name: '--ff-only' }).click();
    expect(await dialog.locator('[data-command-preview]').textContent()).toBe(
      'git pull origin main --ff-only --no-edit',
    );
    expect(await seriousAxeFindings(page)).toEqual([]);
    await dialog.getByRole('button', { name: '拉取', exact: true }).click();
    await expect
      .poll(() => git(repo, 'rev-parse', 'HEAD'), { timeout: 20000 })
      .toBe(git(bare, 'rev-parse', 'main'));
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it('creates a branch and switches to it', async () => {
    const page = await openDrawer();
    await page.locator('[data-branch="main"]').waitFor();
    await page.getByRole('button', { name: '新建分支' }).click();
    const dialog = page.getByRole('dialog', { name: '新建分支' });
    await dialog.getByRole('textbox', { name: '名称' }).fill('feature/made-here');
    expect(await dialog.getByRole('checkbox', { name: '创建后切换到该分支' }).isChecked()).toBe(true);
    expect(await seriousAxeFindings(page)).toEqual([]);
    await dialog.getByRole('button', { name: '创建', exact: true }).click();
    await expect.poll(() => git(repo, 'branch', '--show-current')).toBe('feature/made-here');
    await page.locator('[data-branch="feature/made-here"][aria-current="true"]').waitFor();
    await page.getByRole('button', { name: 'Close Git drawer' }).click();
    await expect.poll(() => page.locator('[data-frame="git-drawer"]').count()).toBe(0);
  });

  it('shows the sync and fetch dialogs', async () => {
    const page = await openDrawer();
    for (const [chipName, title] of [
      ['同步', '同步分支'],
      ['获取', '获取远端更新'],
    ]) {
      const chip = page.getByRole('button', { name: chipName, exact: true });
      await expect.poll(() => chip.isEnabled()).toBe(true);
      await chip.click();
      const dialog = page.getByRole('dialog', { name: title });
      await dialog.waitFor();
      expect(await seriousAxeFindings(page)).toEqual([]);
      await page.keyboard.press('Escape');
      await expect.poll(() => dialog.count()).toBe(0);
      await expect
        .poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label')))
        .toBe(chipName);
    }
  });

  it('closes on Escape, but a dialog over it takes the first Escape', async () => {
    const page = await openDrawer();
    const drawer = page.locator('[data-frame="git-drawer"]');
    const chip = page.getByRole('button', { name: '获取', exact: true });
    await expect.poll(() => chip.isEnabled()).toBe(true);
    await chip.click();
    const dialog = page.getByRole('dialog', { name: '获取远端更新' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await drawer.count()).toBe(1);
    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'detached' });
  });
});
