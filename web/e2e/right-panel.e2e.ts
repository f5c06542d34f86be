// The workspace right panel and the file pane in Chromium against a real `quarrow --headless`,
// on a workspace that is a git repository: every action is checked on the repository and disk.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, seriousAxeFindings, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

let q: Quarrow;
let repo: string;
let openerLog: string;

const git = (...args: string[]) =>
  execFileSync('git', args, { cwd: repo, encoding: 'utf8', env: q.env }).trim();

beforeAll(async () => {
  q = new Quarrow();
  repo = join(q.root, 'repo');
  mkdirSync(repo);
  git('init', '-q', '-b', 'main');
  git('config', 'user.name', 'Check');
  git('config', 'user.email', 'check@example.invalid');
  writeFileSync(join(repo, 'tracked.txt'), 'first line\n');
  writeFileSync(join(repo, 'notes.md'), '# Notes\n\nquarrowneedle lives here\n');
  git('add', '.');
  git('commit', '-q', '-m', 'start');
  writeFileSync(join(repo, 'tracked.txt'), 'first line\nsecond line\n');
  writeFileSync(join(repo, 'untracked.txt'), 'new\n');
  // An opener that finds no program for the file, as on a machine without a desktop.
  const bin = join(q.root, 'bin');
  mkdirSync(bin);
  openerLog = join(q.root, 'opener-ran');
  writeFileSync(
    join(bin, 'xdg-open'),
    `#!/bin/sh\necho "$1" >> '${openerLog}'\necho "no method available for opening $1" >&2\nexit 3\n`,
    { mode: 0o755 },
  );
  q.env.PATH = `${bin}:${q.env.PATH ?? ''}`;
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

async function openPanel(mode: string): Promise<Page> {
  const { page } = await q.open();
  await shownWorkbench(page);
  const expand = page.getByRole('button', { name: '展开右侧边栏' });
  if (await expand.count()) await expand.click();
  await page.getByRole('button', { name: mode, exact: true }).click();
  await page.locator(`[data-workspace-right-panel="${mode.toLowerCase()}"]`).waitFor();
  return page;
}

describe('workspace right panel against the native side', () => {
  it('stages everything and commits from the Git tab', async () => {
    const page = await openPanel('Git');
    await page.locator('[data-change-row="untracked.txt"]').waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
    await page.getByRole('button', { name: 'Stage all' }).click();
    await expect
      .poll(() => git('diff', '--cached', '--name-only').split('\n').sort())
      .toEqual(['tracked.txt', 'untracked.txt']);
    await page.locator('[data-section="staged"][data-change-row="tracked.txt"]').waitFor();
    await page.locator('[data-section="staged"][data-change-row="tracked.txt"]').click();
    await page.getByRole('dialog').getByText('second line').first().waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
    await page.getByRole('button', { name: 'Close diff' }).click();
    await page.getByRole('textbox', { name: 'Commit message' }).fill('Typed in the panel');
    await page.getByRole('button', { name: 'Commit', exact: true }).click();
    await expect.poll(() => git('log', '-1', '--format=%s')).toBe('Typed in the panel');
    await page.getByText('No changes detected.').waitFor();
  });

  it('keeps what "Discard all" removes and reverts in the trash, says where, and brings it back', async () => {
    writeFileSync(join(repo, 'tracked.txt'), 'my unsaved thought\n');
    writeFileSync(join(repo, 'scratch.txt'), 'only copy\n');
    const page = await openPanel('Git');
    await page.locator('[data-change-row="scratch.txt"]').waitFor();
    await page.getByRole('button', { name: 'Discard all' }).click();
    await page.getByText('No changes detected.').waitFor();
    const trash = join(q.root, 'xdg/Trash');
    expect(readFileSync(join(trash, 'files/scratch.txt'), 'utf8')).toBe('only copy\n');
    expect(readFileSync(join(trash, 'files/tracked.txt'), 'utf8')).toBe('my unsaved thought\n');
    expect(readFileSync(join(trash, 'info/tracked.txt.trashinfo'), 'utf8')).toContain(
      `Path=${repo}/tracked.txt`,
    );
    expect(readFileSync(join(repo, 'tracked.txt'), 'utf8')).toBe('first line\nsecond line\n');
    expect(existsSync(join(repo, 'scratch.txt'))).toBe(false);

    // The page says where each went, and its undo brings both back.
    const offer = page.getByRole('group', { name: '已丢弃 2 个文件的改动' });
    await expect.poll(() => offer.textContent()).toContain(join(trash, 'files/scratch.txt'));
    expect(await offer.textContent()).toContain(join(trash, 'files/tracked.txt'));
    await offer.getByRole('button', { name: '撤销' }).click();
    await expect.poll(() => existsSync(join(repo, 'scratch.txt'))).toBe(true);
    expect(readFileSync(join(repo, 'scratch.txt'), 'utf8')).toBe('only copy\n');
    expect(readFileSync(join(repo, 'tracked.txt'), 'utf8')).toBe('my unsaved thought\n');
    await expect.poll(() => offer.count()).toBe(0);
    await page.locator('[data-change-row="scratch.txt"]').waitFor({ timeout: 15000 });
    // The later tests start from the discarded state.
    writeFileSync(join(repo, 'tracked.txt'), 'first line\nsecond line\n');
    rmSync(join(repo, 'scratch.txt'));
  });

  it('creates and trashes items from the Files mode', async () => {
    const page = await openPanel('Files');
    await page.locator('[data-tree-path="notes.md"]').waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
    await page.getByRole('button', { name: '新建文件夹' }).click();
    await page.getByRole('textbox', { name: '输入文件夹名' }).fill('made');
    expect(await seriousAxeFindings(page)).toEqual([]);
    await page.getByRole('button', { name: '创建' }).click();
    await page.locator('[data-tree-path="made"]').click();
    // A name left in a cancelled dialog does not come back in the next one.
    await page.getByRole('button', { name: '新建文件', exact: true }).click();
    await page.getByRole('textbox', { name: '输入文件名' }).fill('left-over');
    await page.getByRole('button', { name: '取消' }).click();
    await page.getByRole('button', { name: '新建文件', exact: true }).click();
    expect(await page.getByRole('textbox', { name: '输入文件名' }).inputValue()).toBe('');
    await page.getByRole('textbox', { name: '输入文件名' }).pressSequentially('by-check.txt');
    await page.keyboard.press('Enter');
    await expect.poll(() => existsSync(join(repo, 'made/by-check.txt'))).toBe(true);

    await page.locator('[data-tree-path="untracked.txt"]').click();
    await page.getByRole('button', { name: '移到废纸篓' }).click();
    await page.getByRole('dialog').getByText('确认将文件“untracked.txt”移到废纸篓吗？').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: '移到废纸篓' }).click();
    const trash = join(q.root, 'xdg/Trash');
    await expect.poll(() => existsSync(join(trash, 'files/untracked.txt'))).toBe(true);
    expect(readFileSync(join(trash, 'info/untracked.txt.trashinfo'), 'utf8')).toContain(
      `Path=${repo}/untracked.txt`,
    );
    expect(existsSync(join(repo, 'untracked.txt'))).toBe(false);
    await expect.poll(() => page.locator('[data-tree-path="untracked.txt"]').count()).toBe(0);
    // Where it went, and back from there.
    const offer = page.getByRole('group', { name: '已删除 untracked.txt' });
    expect(await offer.textContent()).toContain(join(trash, 'files/untracked.txt'));
    await offer.getByRole('button', { name: '撤销' }).click();
    await expect.poll(() => existsSync(join(repo, 'untracked.txt'))).toBe(true);
    expect(existsSync(join(trash, 'info/untracked.txt.trashinfo'))).toBe(false);
    await page.locator('[data-tree-path="untracked.txt"]').waitFor({ timeout: 15000 });
  });

  it('shows the activity and radar modes with the status panel', async () => {
    for (const mode of ['Activity', 'Radar']) {
      const page = await openPanel(mode);
      await page.getByRole('region', { name: '状态面板' }).waitFor();
      expect(await seriousAxeFindings(page)).toEqual([]);
    }
  });

  it('searches the workspace text', async () => {
    const page = await openPanel('Search');
    await page.getByRole('textbox', { name: '搜索工作区' }).fill('quarrowneedle');
    await expect.poll(() => page.locator('[data-search-summary]').textContent()).toBe('1 个文件，1 处匹配');
    expect(await page.getByRole('button', { name: /notes\.md/ }).count()).toBe(1);
    // In a browser the hit opens in the page's own preview, never in a program on Quarrow's machine.
    await page.getByRole('button', { name: /quarrowneedle lives here/ }).click();
    await page.locator('[data-file-pane="notes.md"]').getByText('quarrowneedle lives here').waitFor();
    expect(await page.getByRole('alert').filter({ hasText: 'notes.md' }).count()).toBe(0);
    expect(existsSync(openerLog)).toBe(false);
    expect(await seriousAxeFindings(page)).toEqual([]);
  });

  it('edits and saves a file opened from the tree, then follows the disk', async () => {
    const page = await openPanel('Files');
    await page.locator('[data-tree-path="tracked.txt"]').dblclick();
    const pane = page.locator('[data-file-pane="tracked.txt"]');
    await pane.getByText('second line').waitFor();
    // The double click that opened it selected no word of the tree.
    expect(await page.evaluate(() => window.getSelection()?.toString() ?? '')).toBe('');
    expect(await seriousAxeFindings(page)).toEqual([]);
    await pane.getByRole('button', { name: 'Edit' }).click();
    await page.locator('[data-code-editor="editing"] .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('typed in chromium\n');
    await pane.getByText('Unsaved changes').waitFor();
    // Another file tab and back: the edits are still there, unsaved.
    await page.locator('[data-tree-path="notes.md"]').dblclick();
    await page.locator('[data-file-pane="notes.md"]').waitFor();
    await page.locator('[data-file-pane]').getByRole('button', { name: 'tracked.txt', exact: true }).click();
    await pane.getByText('typed in chromium').waitFor();
    await pane.getByText('Unsaved changes').waitFor();
    await page.locator('[data-code-editor="editing"] .cm-content').click();
    await page.keyboard.press('Control+s');
    await pane.getByText('Saved.').waitFor();
    expect(readFileSync(join(repo, 'tracked.txt'), 'utf8')).toBe(
      'first line\nsecond line\ntyped in chromium\n',
    );

    writeFileSync(join(repo, 'tracked.txt'), 'changed outside\n');
    await pane.getByText('File updated from disk.').waitFor();
    await pane.getByText('changed outside').waitFor();
    expect(readdirSync(repo).filter((n) => n.includes('.tmp-'))).toEqual([]);
  });

  // A save after a change on disk, even one the poll has not seen, is refused with its reason; the
  // page then keeps both, and neither text is lost.
  it('refuses a save over a file changed on disk and keeps both', async () => {
    writeFileSync(join(repo, 'notes.md'), '# Notes\n\nread by the page\n');
    const page = await openPanel('Files');
    await page.locator('[data-tree-path="notes.md"]').dblclick();
    const pane = page.locator('[data-file-pane="notes.md"]');
    await pane.getByText('read by the page').waitFor({ timeout: 15000 });
    await pane.getByRole('button', { name: 'Edit' }).click();
    await page.locator('[data-code-editor="editing"] .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('typed on the page\n');
    writeFileSync(join(repo, 'notes.md'), '# Notes\n\nwritten by an agent\n');
    await page.keyboard.press('Control+s');
    const conflict = pane.locator('[data-save-conflict]');
    await expect.poll(() => conflict.textContent()).toContain('文件在读取之后已在磁盘上改动');
    expect(readFileSync(join(repo, 'notes.md'), 'utf8')).toBe('# Notes\n\nwritten by an agent\n');
    await conflict.getByRole('button', { name: '两份都保留' }).click();
    await pane.getByText('你的修改已另存为 notes (我的修改).md。').waitFor();
    await pane.getByText('written by an agent').waitFor();
    expect(readFileSync(join(repo, 'notes (我的修改).md'), 'utf8')).toBe(
      '# Notes\n\nread by the page\ntyped on the page\n',
    );
    expect(readFileSync(join(repo, 'notes.md'), 'utf8')).toBe('# Notes\n\nwritten by an agent\n');
  });

  it('resizes the file preview by its separator, within its bounds, and keeps the height', async () => {
    const page = await openPanel('Files');
    await page.locator('[data-tree-path="notes.md"]').dblclick();
    const pane = page.locator('[data-file-pane="notes.md"]');
    await pane.waitFor();
    const separator = page.getByRole('separator', { name: 'Resize file preview' });
    const height = async () => Math.round((await pane.boundingBox())?.height ?? 0);
    const first = await height();
    const drag = async (dy: number) => {
      const box = await separator.boundingBox();
      if (!box) throw new Error('no separator');
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      expect(await page.evaluate(() => document.body.dataset.panelResizing)).toBe('true');
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + dy, { steps: 4 });
      await page.mouse.up();
      expect(await page.evaluate(() => document.body.dataset.panelResizing)).toBeUndefined();
    };
    await drag(60);
    expect(await height()).toBe(first + 60);
    // Never below 180 pixels, and the conversation keeps at least 240 below it.
    await drag(-1000);
    expect(await separator.getAttribute('aria-valuenow')).toBe('180');
    await drag(2000);
    const column = await page.evaluate(
      () =>
        document.querySelector('[role="separator"][aria-label="Resize file preview"]')?.parentElement
          ?.clientHeight ?? 0,
    );
    expect(Number(await separator.getAttribute('aria-valuenow'))).toBe(column - 240);
    // Another file keeps the height the user gave.
    await page.locator('[data-tree-path="tracked.txt"]').dblclick();
    await page.locator('[data-file-pane="tracked.txt"]').waitFor();
    expect(Number(await separator.getAttribute('aria-valuenow'))).toBe(column - 240);
  });
});
