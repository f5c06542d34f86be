// What a click removes can come back, and nothing runs in a folder it cannot enter, in Chromium
// against a real `quarrow --headless`: a project's deletion names the CLI's session file, leaves
// it in the trash and offers the project back, a closed tab offers itself back with its
// conversation, the folder dialog refuses an empty path and a folder it cannot enter with the
// reason, and a terminal of such a workspace says why instead of starting elsewhere.

import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, invoke, shownWorkbench } from './harness';
import { seedMessage, seedSession, seedTerminalState } from './seed';

const fixtures = join(import.meta.dirname, '../../app/tests/peers/fixtures');
// As root every folder can be entered; a file in the folder's place cannot be, by anyone.
const asRoot = process.getuid?.() === 0;

let q: Quarrow;
let apiRoot: string;
let locked: string;
let logPath: string;

beforeAll(async () => {
  q = new Quarrow();
  apiRoot = join(q.root, 'work/api');
  mkdirSync(apiRoot, { recursive: true });
  locked = join(q.root, 'work/locked');
  if (asRoot) {
    writeFileSync(locked, 'not a folder\n');
  } else {
    mkdirSync(locked);
    chmodSync(locked, 0o000);
  }
  await seedTerminalState(
    q,
    [
      { id: 'ws-api', name: 'api', rootPath: apiRoot },
      { id: 'ws-locked', name: 'locked', rootPath: locked },
    ],
    [
      { id: 'A', title: 'api', workspaceId: 'ws-api' },
      { id: 'L', title: 'locked', workspaceId: 'ws-locked' },
      { id: 'C', title: 'kept chat', workspaceId: 'ws-api' },
    ],
  );
  await q.seed('append_chat_messages', {
    request: {
      seeds: [
        seedSession({ id: 'C', workspaceId: 'ws-api' }, { rootPath: apiRoot, name: 'api' }, [
          seedMessage({ id: 'c-ask', role: 'user', cliId: 'codex', content: 'a question worth keeping' }),
          seedMessage({
            id: 'c-reply',
            role: 'assistant',
            cliId: 'codex',
            content: 'an answer worth keeping',
          }),
        ]),
      ],
    },
  });
  const log = readFileSync(join(fixtures, 'codex_one_shot_session.jsonl'), 'utf8').replaceAll(
    '/tmp/quarrow-test-IPngMY/work',
    apiRoot,
  );
  const logDir = join(q.env.HOME ?? '', '.codex/sessions/2026/12/16');
  mkdirSync(logDir, { recursive: true });
  logPath = join(logDir, 'rollout-2026-12-16T01-08-31-01a27c64.jsonl');
  writeFileSync(logPath, log);
  await q.start();
});

afterAll(async () => {
  if (!asRoot && existsSync(locked)) chmodSync(locked, 0o700);
  await q?.stop();
});

const entered = (error: string) => `无法进入文件夹 ${locked}：${error}`;
const entryError = asRoot ? 'Not a directory (os error 20)' : 'Permission denied (os error 13)';

describe('folders a workspace cannot use', () => {
  it('refuses an empty path and a folder it cannot enter where it is picked', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await page.getByRole('button', { name: '打开目录' }).click();
    const dialog = page.getByRole('dialog', { name: '打开目录' });
    const field = dialog.getByLabel('目录路径');
    await expect.poll(() => field.inputValue()).not.toBe('');
    // Emptied by the user, the field stays empty; opening it is refused, not the home folder.
    await field.fill('');
    const cases: [string, string][] = [['', '请输入文件夹路径。']];
    if (!asRoot) cases.push([locked, entered(entryError)]);
    for (const [typed, text] of cases) {
      await field.fill(typed);
      await dialog.getByRole('button', { name: '打开', exact: true }).click();
      await expect.poll(() => dialog.getByRole('alert').textContent()).toBe(text);
    }
    const state = await invoke<{ workspaces: { rootPath: string }[] }>(page, 'load_terminal_state');
    expect(state.workspaces.map((w) => w.rootPath)).toEqual([apiRoot, locked]);
  });

  it("starts no terminal outside the workspace's folder and says why", async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await page.locator('[data-tab-row="L"] button').first().click();
    await page.locator('[data-route-frame="terminal"][data-tab-id="L"]').waitFor();
    await page.getByRole('button', { name: '打开终端面板' }).click();
    const rows = page.locator('[data-dock-terminal] .xterm-rows');
    await expect.poll(() => rows.textContent()).toContain(entered(entryError));
    await page.locator('[data-dock-terminal] .xterm').click();
    await page.keyboard.type('echo ran-in-$PWD\n');
    // No shell was started anywhere to take what is typed.
    const written = await invoke(page, 'write_pty_input', {
      request: { terminalTabId: 'L', data: 'x' },
    }).then(
      () => 'written',
      (e: unknown) => String(e),
    );
    expect(written).toContain('PTY session not found.');
    expect(await rows.textContent()).not.toContain('ran-in-');
  });
});

// A closed tab's conversation stays stored while the page offers it back; the undo brings back the
// tab with it, and only the end of the offer deletes it.
describe('a closed tab', () => {
  it('comes back with its conversation, which is deleted only when the offer ends', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    const stored = () => invoke<unknown>(page, 'load_terminal_session', { terminalTabId: 'C' });
    const close = async () => {
      await page.getByRole('button', { name: '关闭 kept chat' }).click();
      await expect.poll(() => page.locator('[data-tab-row="C"]').count()).toBe(0);
      return page.getByRole('group', { name: '已关闭标签页 kept chat' });
    };
    const offer = await close();
    expect(await offer.textContent()).toContain('它的对话仍保存着');
    expect(await stored()).not.toBeNull();
    await offer.getByRole('button', { name: '撤销' }).click();
    await page.locator('[data-tab-row="C"] button').first().click();
    await page.getByText('an answer worth keeping').waitFor({ timeout: 15000 });
    expect(await stored()).not.toBeNull();

    // Left to end, the conversation goes.
    await (await close()).getByRole('button', { name: '知道了' }).click();
    await expect.poll(() => stored()).toBeNull();
  });
});

describe('a job run whose CLI is missing', () => {
  it("leads the run's verdict with the CLI's failure, not only the judge's words", async () => {
    const { page } = await q.open('/automation/jobs/new');
    await page.getByRole('heading', { name: '新建自动化任务' }).waitFor();
    await page.getByLabel('任务名称').fill('Lint');
    await page.getByLabel('任务目标设定').fill('Fix every lint error.');
    await page.getByLabel('预期交付结果').fill('npm run lint passes.');
    await page.getByRole('button', { name: '保存并运行' }).click();
    await page.waitForURL(/\/automation$/);
    const verdict = page.locator('h3', { hasText: '最近验收' }).locator('xpath=../..').locator('p').first();
    await expect
      .poll(() => verdict.textContent(), { timeout: 30000 })
      .toMatch(/^(codex|claude|gemini) CLI not found/);
  });
});

describe('deleting a project', () => {
  it("names the CLI's session file, leaves it in the trash, and brings the project back", async () => {
    const { page } = await q.open('/settings?section=projects');
    await page.locator('[data-project-row="ws-api"]').getByRole('button', { name: '删除项目' }).click();
    const dialog = page.getByRole('dialog', { name: '删除项目' });
    const files = dialog.locator('[data-testid="delete-project-cli-files"]');
    await expect.poll(() => files.textContent()).toContain('Codex 会话文件：');
    expect(await files.textContent()).toContain('移入回收站');
    await dialog.getByRole('button', { name: '确认删除' }).click();
    await dialog.waitFor({ state: 'detached' });
    const trash = join(q.root, 'xdg/Trash');
    const name = 'rollout-2026-12-16T01-08-31-01a27c64.jsonl';
    await expect.poll(() => existsSync(join(trash, 'files', name))).toBe(true);
    expect(existsSync(logPath)).toBe(false);
    expect(readFileSync(join(trash, 'info', `${name}.trashinfo`), 'utf8')).toContain(`Path=${logPath}`);
    expect(readdirSync(join(trash, 'files'))).toEqual([name]);

    // The page says where the file went; the undo brings back the project and the file.
    const offer = page.getByRole('group', { name: '已删除项目 api' });
    expect(await offer.textContent()).toContain(join(trash, 'files', name));
    await offer.getByRole('button', { name: '撤销' }).click();
    await expect.poll(() => existsSync(logPath)).toBe(true);
    expect(readdirSync(join(trash, 'files'))).toEqual([]);
    await page.locator('[data-project-row="ws-api"]').waitFor();
    const stored = async () =>
      (await invoke<{ workspaces: { id: string }[] }>(page, 'load_terminal_state')).workspaces.map(
        (w) => w.id,
      );
    await expect.poll(stored).toContain('ws-api');
  });
});
