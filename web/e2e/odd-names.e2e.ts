// The Git tab in Chromium against a real `quarrow --headless`, on a repository holding a name with
// a backslash beside the tracked file whose path it reads like: the row lists the name as git
// gives it, and discarding it removes that file while the tracked file keeps its work.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

let q: Quarrow;
let repo: string;

const git = (...args: string[]) =>
  execFileSync('git', args, { cwd: repo, encoding: 'utf8', env: q.env }).trim();

beforeAll(async () => {
  q = new Quarrow();
  repo = join(q.root, 'repo');
  mkdirSync(join(repo, 'back'), { recursive: true });
  git('init', '-q', '-b', 'main');
  git('config', 'user.name', 'Check');
  git('config', 'user.email', 'check@example.invalid');
  writeFileSync(join(repo, 'back', 'slash.txt'), 'tracked\n');
  git('add', '.');
  git('commit', '-q', '-m', 'start');
  writeFileSync(join(repo, 'back', 'slash.txt'), 'tracked\nmy work\n');
  writeFileSync(join(repo, 'back\\slash.txt'), 'planted\n');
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

describe('a name with a backslash in the Git tab', () => {
  it('is listed and discarded as itself', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    const expand = page.getByRole('button', { name: '展开右侧边栏' });
    if (await expand.count()) await expand.click();
    await page.getByRole('button', { name: 'Git', exact: true }).click();
    const planted = page.locator('[data-section="unstaged"][data-change-row="back\\\\slash.txt"]');
    await planted.waitFor();
    await page.locator('[data-section="unstaged"][data-change-row="back/slash.txt"]').waitFor();
    await planted.hover();
    await planted.getByRole('button', { name: 'Discard changes' }).click();
    await expect.poll(() => existsSync(join(repo, 'back\\slash.txt'))).toBe(false);
    expect(readFileSync(join(repo, 'back', 'slash.txt'), 'utf8')).toBe('tracked\nmy work\n');
    expect(git('status', '--porcelain')).toBe('M back/slash.txt');
  });
});
