// A long diff in the Git tab's dialog, in Chromium against a real `quarrow --headless`: the dialog
// mounts the rows in view, not the whole diff, and scrolling reaches every line with its number.

import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

// As many changed lines as a translation file's diff has (git's po/de.po: 5,757).
const LINES = 6000;
let q: Quarrow;
let repo: string;

const git = (...args: string[]) =>
  execFileSync('git', args, { cwd: repo, encoding: 'utf8', env: q.env }).trim();
const text = (word: string) =>
  Array.from({ length: LINES }, (_, i) => `msgstr "${word} ${i + 1}"\n`).join('');

beforeAll(async () => {
  q = new Quarrow();
  repo = join(q.root, 'repo');
  mkdirSync(repo);
  git('init', '-q', '-b', 'main');
  git('config', 'user.name', 'Check');
  git('config', 'user.email', 'check@example.invalid');
  writeFileSync(join(repo, 'de.po'), text('alt'));
  git('add', '.');
  git('commit', '-q', '-m', 'start');
  writeFileSync(join(repo, 'de.po'), text('neu'));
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

describe('a long diff', () => {
  it.each(['Dual panel diff', 'Single column diff'])('mounts only its rows in view (%s)', async (style) => {
    const { page } = await q.open();
    await shownWorkbench(page);
    const expand = page.getByRole('button', { name: '展开右侧边栏' });
    if (await expand.count()) await expand.click();
    await page.getByRole('button', { name: 'Git', exact: true }).click();
    await page.locator('[data-change-row="de.po"]').first().click();
    const dialog = page.locator('[data-diff-dialog]');
    await dialog.locator('[data-diff-line="del"]').first().waitFor();
    await dialog.getByRole('button', { name: style }).click();
    const view = dialog.locator('[data-diff-style]');
    await view.locator('[data-diff-line]').first().waitFor();
    // A 12,000-line diff mounted whole is over 40,000 elements; its window is a few hundred.
    expect(await page.evaluate(() => document.getElementsByTagName('*').length)).toBeLessThan(5000);
    // The end of the diff is reached by scrolling, with its last new line and its number.
    await dialog.locator('[data-diff-pane]').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect
      .poll(() => view.locator('[data-diff-line="add"]').last().textContent())
      .toBe(`${LINES}msgstr "neu ${LINES}"`);
  });
});
