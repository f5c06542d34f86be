// The settings shell and its sections in Chromium against a real `quarrow --headless`: sections by
// address, the project list from the stored workspaces, a general setting saved to the native
// side, an SSH test against a loopback port that drops it, sessions and usage from a Codex log under the
// test's HOME; then the updater of a temporary copy of the program against a loopback feed signed
// with a minisign key made here.

import { spawnSync } from 'node:child_process';
import {
  appendFileSync,
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, onTestFinished } from 'vitest';
import { Quarrow, invoke, quarrowBinary, seriousAxeFindings } from './harness';
import { seedMessage, seedSession, seedTerminalState } from './seed';

const fixtures = join(import.meta.dirname, '../../app/tests/peers/fixtures');

function run(cmd: string, args: string[], cwd?: string): string {
  const done = spawnSync(cmd, args, { cwd, encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${done.stderr}`);
  return done.stdout;
}

/** A loopback port held until the test ends, where every connection is closed at once. */
async function refusingPort(): Promise<number> {
  const server = createServer((socket) => socket.destroy());
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  onTestFinished(() => new Promise<void>((r) => server.close(() => r())));
  return (server.address() as AddressInfo).port;
}

const RAN_IN_TAB = '01a27c64-cff0-7123-84c4-171e7ce2b6ce';
const RAN_ALONE = '7d3e0f11-aaaa-4bbb-8ccc-171e7ce2b6ce';

describe('settings sections against the native store', () => {
  let q: Quarrow;
  let apiRoot = '';

  beforeAll(async () => {
    q = new Quarrow();
    apiRoot = join(q.root, 'api');
    const docsRoot = join(q.root, 'docs');
    for (const dir of [apiRoot, docsRoot]) mkdirSync(dir);
    run('git', ['init', '-q'], apiRoot);
    const api = {
      id: 'ws-api',
      name: 'api',
      rootPath: apiRoot,
      failingChecks: 2,
      dirtyFiles: 5,
    };
    const docs = { id: 'ws-docs', name: 'docs', rootPath: docsRoot };
    const tabs = [
      { id: 'A', title: 'docs', workspaceId: 'ws-docs' },
      // The tab that ran the Codex session of the log below.
      {
        id: 'B',
        title: 'api',
        workspaceId: 'ws-api',
        transportSessions: {
          codex: {
            cliId: 'codex',
            kind: 'codex-app-server',
            threadId: RAN_IN_TAB,
            turnId: null,
            model: null,
            permissionMode: null,
            contextWindowTokens: null,
            lastSyncAt: null,
          },
        },
      },
    ];
    await seedTerminalState(q, [docs, api], tabs);
    await q.seed('append_chat_messages', {
      request: {
        seeds: tabs.map((tab) =>
          seedSession(tab, { rootPath: tab.workspaceId === 'ws-api' ? apiRoot : docsRoot, name: tab.title }, [
            seedMessage({ id: `msg-${tab.id}`, role: 'system', content: 'Session started.' }),
          ]),
        ),
      },
    });
    // One real Codex log of the api project in the HOME the program reads.
    const log = readFileSync(join(fixtures, 'codex_one_shot_session.jsonl'), 'utf8').replaceAll(
      '/tmp/quarrow-test-IPngMY/work',
      apiRoot,
    );
    const logDir = join(q.env.HOME ?? '', '.codex/sessions/2026/12/16');
    mkdirSync(logDir, { recursive: true });
    writeFileSync(join(logDir, 'rollout-2026-12-16T01-08-31-01a27c64.jsonl'), log);
    // The same session once more under another id, as one the Codex CLI ran by itself.
    writeFileSync(
      join(logDir, 'rollout-2026-12-16T01-09-31-7d3e0f11.jsonl'),
      log.replaceAll(RAN_IN_TAB, RAN_ALONE),
    );
    await q.start();
  });

  afterAll(async () => {
    await q?.stop();
  });

  it('marks the section of the address current, and falls back to the general section', async () => {
    const { page, pageErrors } = await q.open('/settings?section=mcp');
    const current = page.locator('nav [aria-current="page"]');
    await expect.poll(() => current.textContent()).toBe('MCP');
    await page.goto(q.origin + '/settings?section=nothing');
    await expect.poll(() => current.textContent()).toBe('通用设置');
    await page.getByText('管理运行时路径、项目根目录、通知能力和执行限制。').waitFor();
    await page.getByRole('button', { name: '关于' }).click();
    await page.getByRole('heading', { name: '关于 Quarrow' }).waitFor();
    expect(await page.getByTitle('GitHub Repository').isDisabled()).toBe(true);
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it.each([
    ['session-management', '/settings/session-management', '会话'],
    ['models', '/settings/model-providers', '对话模型'],
  ])(
    'opens the section a query names though its view is a route of its own: %s',
    async (section, path, label) => {
      const { page } = await q.open(`/settings?section=${section}`);
      await expect.poll(() => new URL(page.url()).pathname).toBe(path);
      await expect.poll(() => page.locator('nav [aria-current="page"]').textContent()).toBe(label);
      await expect.poll(() => page.locator('[data-route-frame="settings"] main').innerText()).not.toBe('');
    },
  );

  it('asks before a section with unsaved changes is left, and stays when told to', async () => {
    const { page } = await q.open('/settings/general');
    const group = page.getByRole('radiogroup', { name: '默认命令行接口' });
    const unchecked = group.locator('[role="radio"][aria-checked="false"]').first();
    const label = (await unchecked.textContent()) ?? '';
    await unchecked.click();
    await page.getByText('未保存的更改').waitFor();
    const asked: string[] = [];
    let answer = false;
    page.on('dialog', (dialog) => {
      asked.push(dialog.message());
      void (answer ? dialog.accept() : dialog.dismiss());
    });
    await page.getByRole('button', { name: '项目', exact: true }).click();
    await expect.poll(() => asked.length).toBe(1);
    expect(asked[0]).toContain('未保存的更改');
    expect(new URL(page.url()).pathname).toBe('/settings/general');
    expect(await group.getByRole('radio', { name: label }).getAttribute('aria-checked')).toBe('true');
    answer = true;
    await page.getByRole('button', { name: '项目', exact: true }).click();
    await expect.poll(() => new URL(page.url()).search).toBe('?section=projects');
    // Nothing unsaved is left: the next move asks nothing.
    await page.getByRole('button', { name: '关于', exact: true }).click();
    await expect.poll(() => new URL(page.url()).search).toBe('?section=about');
    expect(asked).toHaveLength(2);
  });

  it('lists the projects, the one with failing checks after the active one', async () => {
    const { page } = await q.open('/settings?section=projects');
    const rows = page.locator('[data-project-row]');
    await expect.poll(() => rows.count()).toBe(2);
    expect(await rows.nth(0).getAttribute('data-project-row')).toBe('ws-docs');
    const api = page.locator('[data-project-row="ws-api"]');
    await expect.poll(() => api.textContent()).toContain('需要关注');
    expect(await api.textContent()).toContain('2 项检查失败');
    expect(await rows.nth(0).textContent()).toContain('当前');
    expect(await seriousAxeFindings(page)).toEqual([]);

    await api.getByRole('button', { name: '重命名项目' }).click();
    const field = page.getByRole('dialog').getByRole('textbox');
    await field.fill('api service');
    await field.press('Enter');
    await expect
      .poll(async () => {
        const state = await invoke<{ workspaces: { id: string; name: string }[] }>(
          page,
          'load_terminal_state',
        );
        return state.workspaces.find((w) => w.id === 'ws-api')?.name;
      })
      .toBe('api service');
    await expect.poll(() => api.textContent()).toContain('api service');
  });

  it('saves a history depth from the general settings to the native settings', async () => {
    const { page } = await q.open('/settings/general');
    await page.getByRole('heading', { name: '通用设置' }).waitFor();
    expect(await page.locator('nav [aria-current="page"]').textContent()).toBe('通用设置');
    await page.getByLabel('多轮对话记忆深度').fill('7');
    await page.getByText('未保存的更改').waitFor();
    await page.getByRole('button', { name: '应用更改' }).click();
    await page.getByText('更改已成功保存').waitFor();
    const settings = await invoke<{ modelChatContextTurnLimit: number }>(page, 'get_settings');
    expect(settings.modelChatContextTurnLimit).toBe(7);
    expect(await seriousAxeFindings(page)).toEqual([]);
  });

  it('records a failed SSH test against a loopback port that closes at once and refuses the port 70000', async () => {
    const closed = await refusingPort();
    const { page } = await q.open('/settings?section=connections');
    await page.getByLabel('连接名称').fill('closed');
    await page.getByLabel('主机').fill('127.0.0.1');
    await page.getByLabel('用户名').fill('nobody');
    await page.getByLabel('端口').fill(String(closed));
    await page.getByRole('button', { name: '测试连接' }).click();
    const result = page.locator('[data-ssh-test-result]');
    await result.waitFor({ timeout: 30000 });
    expect(await result.textContent()).toContain('失败');
    await expect
      .poll(async () => {
        const settings = await invoke<{
          sshConnections: { port: number; lastValidatedAt: string | null; lastTestFailure: string | null }[];
        }>(page, 'get_settings');
        // The failure is kept in ssh's words, for the connection's workspaces to show where they are listed.
        return settings.sshConnections.map((c) => [c.port, c.lastValidatedAt !== null, c.lastTestFailure]);
      })
      .toEqual([[closed, true, expect.stringContaining(`port ${closed}`)]]);
    expect(await seriousAxeFindings(page)).toEqual([]);

    await page.getByLabel('端口').fill('70000');
    await page.getByRole('button', { name: '保存连接' }).click();
    await page.getByText('端口必须在 1 到 65535 之间。').waitFor();
    const settings = await invoke<{ sshConnections: { port: number }[] }>(page, 'get_settings');
    expect(settings.sshConnections.map((c) => c.port)).toEqual([closed]);
  });

  it("shows the project's session from the Codex log, in session management and usage", async () => {
    const { page } = await q.open('/settings/session-management');
    await page.getByRole('combobox', { name: '工作区' }).selectOption('ws-api');
    const row = page.locator('[data-session-row]');
    await expect.poll(() => row.first().textContent(), { timeout: 20000 }).toContain('Codex');
    expect(await page.getByRole('checkbox').first().getAttribute('aria-label')).toBeTruthy();
    expect(await seriousAxeFindings(page)).toEqual([]);

    // A session no tab ran says why it does not open; the one tab B ran opens that tab.
    await expect.poll(() => row.count(), { timeout: 20000 }).toBe(2);
    await page.locator(`[data-session-row$="${RAN_ALONE}"] button`).click();
    await expect.poll(() => page.getByRole('status').textContent()).toContain('无法打开它的对话');
    await page.locator(`[data-session-row$="${RAN_IN_TAB}"] button`).click();
    await page.waitForURL(/\/terminal$/);
    await page.locator('[data-route-frame="terminal"][data-tab-id="B"]').waitFor();
    await page.goto(q.origin + '/settings/session-management');

    await page.goto(q.origin + '/settings?section=usage');
    await page.getByRole('combobox', { name: '工作区' }).selectOption('ws-api');
    await page.getByRole('button', { name: '全部', exact: true }).click();
    await page.getByRole('tab', { name: '会话' }).click();
    const session = page.locator('[data-usage-session="01a27c64-cff0-7123-84c4-171e7ce2b6ce"]');
    await expect.poll(() => session.textContent(), { timeout: 20000 }).toContain('Say the scripted words');
    expect(await session.textContent()).toContain('tokens');
    expect(await seriousAxeFindings(page)).toEqual([]);

    // The log's one day costs a fraction of a cent: the chart's scale is that day, so its bar is full.
    await page.getByRole('tab', { name: '趋势' }).click();
    const chart = page.getByRole('tabpanel');
    await chart.getByText('每日趋势').waitFor();
    expect(await chart.locator('[style*="height"]').getAttribute('style')).toContain('height: 100%');
    expect(await chart.getByText('$1.0000').count()).toBe(0);
  });
});

describe('the updater of a copy of the program', () => {
  let q: Quarrow;
  let feed: Server;
  let dir = '';
  let program = '';
  let release = '';
  let signatures = { good: '', other: '' };
  let signature = '';

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'quarrow-update-'));
    mkdirSync(join(dir, 'bin'));
    program = join(dir, 'bin/quarrow');
    copyFileSync(quarrowBinary, program);
    chmodSync(program, 0o755);
    // The release is the program itself with a mark at its end, so it runs and is told apart.
    release = join(dir, 'quarrow-99');
    copyFileSync(quarrowBinary, release);
    appendFileSync(release, '\n#quarrow release 99.0.0\n');
    const keys = ['release', 'other'].map((name) => {
      run('minisign', ['-G', '-W', '-p', join(dir, `${name}.pub`), '-s', join(dir, `${name}.key`)]);
      run('minisign', [
        '-S',
        '-s',
        join(dir, `${name}.key`),
        '-m',
        release,
        '-x',
        join(dir, `${name}.sig`),
        '-t',
        'release 99.0.0',
      ]);
      return readFileSync(join(dir, `${name}.sig`)).toString('base64');
    });
    signatures = { good: keys[0], other: keys[1] };
    const target = `linux-${run('uname', ['-m']).trim()}`;
    feed = createServer((req, res) => {
      if (req.url === '/latest.json') {
        const base = `http://127.0.0.1:${(feed.address() as AddressInfo).port}`;
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(
          JSON.stringify({
            version: '99.0.0',
            notes: '',
            pub_date: '2026-12-16T00:00:00Z',
            platforms: { [target]: { url: `${base}/quarrow-99`, signature } },
          }),
        );
      } else if (req.url === '/quarrow-99') {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        res.end(readFileSync(release));
      } else res.writeHead(404).end();
    });
    await new Promise<void>((r) => feed.listen(0, '127.0.0.1', r));
    q = new Quarrow({ binary: program });
    q.env.QUARROW_UPDATER_ENDPOINT = `http://127.0.0.1:${(feed.address() as AddressInfo).port}/latest.json`;
    q.env.QUARROW_UPDATER_PUBKEY = readFileSync(join(dir, 'release.pub')).toString('base64');
    await q.start();
  });

  afterAll(async () => {
    await q?.stop();
    feed?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('refuses a release signed by another key and leaves the program file as it was', async () => {
    signature = signatures.other;
    const before = readFileSync(program);
    const { page } = await q.open('/settings/general');
    await page.getByRole('button', { name: '检查更新' }).click();
    const card = page.getByRole('region', { name: 'Application notifications' });
    await expect.poll(() => card.textContent()).toContain('v99.0.0');
    await card.getByRole('button', { name: '立即更新' }).click();
    await expect.poll(() => card.textContent(), { timeout: 60000 }).toContain('更新失败，请重试。');
    expect(await card.textContent()).toContain('another key');
    expect(readFileSync(program).equals(before)).toBe(true);
    expect(await seriousAxeFindings(page)).toEqual([]);
    await card.getByRole('button', { name: '关闭' }).click();
    await expect.poll(() => card.count()).toBe(0);
  });

  it('replaces the program by the signed release and starts it again', async () => {
    signature = signatures.good;
    const { page } = await q.open('/settings/general');
    await page.getByRole('button', { name: '检查更新' }).click();
    await page.getByText('新版本可用 (v99.0.0)').waitFor();
    const card = page.getByRole('region', { name: 'Application notifications' });
    await card.getByRole('button', { name: '立即更新' }).click();
    await expect
      .poll(() => readFileSync(program).equals(readFileSync(release)), { timeout: 60000, interval: 250 })
      .toBe(true);
    await expect.poll(() => q.output.split('Quarrow listening on').length - 1, { timeout: 60000 }).toBe(2);
    expect(q.exitCode).toBeNull();
  });
});
