// The built page served by `vite preview` (no Quarrow, no shell script), in Chromium: the browser
// fallback answers, seeds a workspace, streams its canned replies into the workbench and the
// model chat, and keeps what it saves in local storage.

import { spawn, type ChildProcess } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { newContext, seriousAxeFindings } from './harness';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
let preview: ChildProcess | undefined;
let origin = '';
const PNG_1X1 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

async function open(path: string) {
  const context = await newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const pageErrors: string[] = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(origin + path);
  return { page, pageErrors };
}

beforeAll(async () => {
  // Port 0: the system hands out a free port, and vite prints the address it took.
  // Its own process group, so the stop reaches the server and not only its launcher.
  preview = spawn(
    resolve(webDir, 'node_modules/.bin/vite'),
    ['preview', '--host', '127.0.0.1', '--port', '0', '--strictPort'],
    { cwd: webDir, stdio: ['ignore', 'pipe', 'pipe'], detached: true },
  );
  const child = preview;
  origin = await new Promise<string>((found, failed) => {
    let out = '';
    child.stdout?.on('data', (data: Buffer) => {
      out += data.toString();
      // eslint-disable-next-line no-control-regex
      const match = /Local:\s+(http:\/\/127\.0\.0\.1:\d+)/.exec(out.replace(/\x1b\[[0-9;]*m/g, ''));
      if (match) found(match[1]);
    });
    child.stderr?.on('data', (data: Buffer) => (out += data.toString()));
    child.on('exit', (code) => failed(new Error(`vite preview exited with ${code}: ${out}`)));
  });
});

afterAll(async () => {
  if (preview && preview.exitCode === null) {
    const exited = new Promise((r) => preview?.once('exit', r));
    if (preview.pid) process.kill(-preview.pid, 'SIGTERM');
    await exited;
  }
});

describe('the page without the desktop shell', () => {
  it('seeds a workspace and streams the canned reply of a typed prompt', async () => {
    const { page, pageErrors } = await open('/terminal');
    await page.locator('[data-route-frame="terminal"]:not([data-tab-id=""])').waitFor({ timeout: 20000 });
    const box = page.getByRole('combobox', { name: '输入提示词' });
    await box.fill('Tidy the build');
    await box.press('Enter');
    await page.getByRole('heading', { name: 'Execution summary' }).waitFor({ timeout: 20000 });
    // The workbench was saved, and the finished turn is in the conversation memory.
    const stored = (key: string) => page.evaluate((k) => localStorage.getItem(k) ?? '', key);
    await expect.poll(() => stored('quarrow::terminal-state')).toContain('browser-fallback');
    await expect.poll(() => stored('quarrow::context')).toContain('Tidy the build');
    // A slash command the page leaves to the native side is answered from that memory.
    await box.fill('/cost');
    await box.press('Enter');
    await page.getByText('Token usage estimates:').waitFor();
    expect(await page.getByText('Error executing /cost').count()).toBe(0);
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it('keeps the conversation in local storage, so a reload shows it again', async () => {
    const { page, pageErrors } = await open('/terminal');
    await page.locator('[data-route-frame="terminal"]:not([data-tab-id=""])').waitFor({ timeout: 20000 });
    const box = page.getByRole('combobox', { name: '输入提示词' });
    await box.fill('Keep this conversation');
    await box.press('Enter');
    await page.getByRole('heading', { name: 'Execution summary' }).waitFor({ timeout: 20000 });
    const saved = () =>
      page.evaluate(() => {
        const state = JSON.parse(localStorage.getItem('quarrow::terminal-state') ?? '{}') as {
          chatSessions?: Record<
            string,
            { messages: { role: string; content: string; isStreaming?: boolean }[] }
          >;
        };
        return Object.values(state.chatSessions ?? {}).flatMap((s) =>
          s.messages.filter((m) => !m.isStreaming).map((m) => m.role),
        );
      });
    // The finished reply is in the saved state, not only the question.
    await expect.poll(saved).toEqual(expect.arrayContaining(['user', 'assistant']));
    await page.reload();
    await page.getByText('Keep this conversation').first().waitFor({ timeout: 20000 });
    await page.getByRole('heading', { name: 'Execution summary' }).waitFor({ timeout: 20000 });
    expect(pageErrors).toEqual([]);
  });

  it("attaches files chosen in the browser's file chooser to the prompt", async () => {
    const { page, pageErrors } = await open('/terminal');
    await page.locator('[data-route-frame="terminal"]:not([data-tab-id=""])').waitFor({ timeout: 20000 });
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.getByRole('button', { name: '附件', exact: true }).click(),
    ]);
    expect(chooser.isMultiple()).toBe(true);
    await chooser.setFiles([
      { name: 'dot.png', mimeType: 'image/png', buffer: Buffer.from(PNG_1X1, 'base64') },
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('notes') },
    ]);
    const chips = page.getByRole('list', { name: '附件' }).getByRole('listitem');
    await expect.poll(() => chips.count()).toBe(2);
    expect(
      await chips.evaluateAll((items) => items.map((i) => i.getAttribute('data-attachment-kind'))),
    ).toEqual(['image', 'fileReference']);
    // The chooser's input does not stay behind in the page.
    expect(await page.locator('input[type="file"]').count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });

  it('runs a job that asks for a manual login from the job editor and shows it blocked', async () => {
    const { page, pageErrors } = await open('/automation/jobs/new');
    await page.getByRole('heading', { name: '新建自动化任务' }).waitFor({ timeout: 20000 });
    await page.getByLabel('任务名称').fill('Registry sign-in');
    await page.getByLabel('任务目标设定').fill('Sign in to the registry with a manual login.');
    await page.getByLabel('预期交付结果').fill('The registry accepts the token.');
    await page.getByRole('button', { name: '保存并运行' }).click();
    await page.getByText('已阻塞', { exact: true }).first().waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: '继续', exact: true }).waitFor();
    await page.getByRole('button', { name: '取消', exact: true }).waitFor();
    const runs = await page.evaluate(() => localStorage.getItem('quarrow::automation-runs') ?? '');
    expect(runs).toContain('Needs human review in browser fallback mode.');
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it('answers a model chat question with the fallback heading and a reasoning block', async () => {
    const { page } = await open('/terminal');
    await page.evaluate(() => {
      localStorage.setItem(
        'quarrow::settings',
        JSON.stringify({
          openaiCompatibleProviders: [
            {
              id: 'p1',
              serviceType: 'openaiCompatible',
              name: 'Local',
              enabled: true,
              models: [{ id: 'm1', name: 'm1', label: 'Model One' }],
            },
          ],
        }),
      );
    });
    await page.goto(origin + '/model-chat');
    const composer = page.getByPlaceholder('有问题，尽管问，也可以直接附图');
    await composer.fill('Which way?');
    await composer.press('Enter');
    const reply = page.locator('article[data-message-role="assistant"]:not([data-streaming])');
    await reply.waitFor({ timeout: 20000 });
    await expect.poll(() => reply.innerText()).toContain('Browser fallback');
    expect(await reply.locator('[data-block="reasoning"]').count()).toBe(1);
    expect(await seriousAxeFindings(page)).toEqual([]);
  });
});
