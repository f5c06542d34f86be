// Drives Debian's Chromium against a real `quarrow --headless`: the page is served by the native
// side, reaches it through the bridge, receives its events, and keeps its workbench across a reload.

import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const binary = process.env.QUARROW_BIN ?? resolve(webDir, '../build/bin/quarrow');
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

let root: string;
let quarrow: ChildProcess;
let context: BrowserContext;
let page: Page;
let url: string;
const consoleErrors: string[] = [];
const pageErrors: string[] = [];

function waitForAddress(child: ChildProcess): Promise<string> {
  return new Promise((resolveUrl, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`quarrow printed no address: ${out}${err}`)), 30000);
    child.stdout?.on('data', (data: Buffer) => {
      out += data.toString();
      const match = /http:\/\/127\.0\.0\.1:\d+\/\?key=[0-9a-f]+/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[0]);
      }
    });
    child.stderr?.on('data', (data: Buffer) => (err += data.toString()));
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`quarrow exited with ${code}: ${err}`));
    });
  });
}

type Shell = {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
};
declare global {
  interface Window {
    __QUARROW_SHELL__?: Shell;
  }
}

async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return page.evaluate(([c, a]) => (window.__QUARROW_SHELL__ as Shell).invoke(c, a), [
    cmd,
    args,
  ] as const) as Promise<T>;
}

async function shownWorkbench(): Promise<{ tabId: string; workspaceId: string }> {
  const frame = page.locator('[data-route-frame="terminal"]:not([data-tab-id=""])');
  await frame.waitFor({ timeout: 20000 });
  return {
    tabId: (await frame.getAttribute('data-tab-id')) ?? '',
    workspaceId: (await frame.getAttribute('data-workspace-id')) ?? '',
  };
}

beforeAll(async () => {
  if (!existsSync(binary)) throw new Error(`No Quarrow binary at ${binary}; build it or set QUARROW_BIN.`);
  root = mkdtempSync(join(tmpdir(), 'quarrow-e2e-'));
  for (const dir of ['home', 'xdg']) mkdirSync(join(root, dir));
  const env = {
    ...process.env,
    HOME: join(root, 'home'),
    QUARROW_DATA_DIR: join(root, 'data'),
    XDG_DATA_HOME: join(root, 'xdg'),
  };
  quarrow = spawn(binary, ['--headless'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  url = await waitForAddress(quarrow);
  context = await chromium.launchPersistentContext(join(root, 'chromium'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error') consoleErrors.push(msg.text());
  });
  await page.goto(url);
  await page.waitForFunction(() => window.__QUARROW_SHELL__ !== undefined);
});

afterAll(async () => {
  await context?.close();
  if (quarrow && quarrow.exitCode === null) {
    const exited = new Promise((r) => quarrow.once('exit', r));
    quarrow.kill('SIGTERM');
    await exited;
  }
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('page in a real quarrow --headless', () => {
  it('lands on the terminal route with bundled fonts and no policy violations', async () => {
    await page.waitForURL(/\/terminal$/);
    // The frames hold no text yet, so load the faces explicitly; a blocked or missing font file
    // leaves no loaded face.
    const loaded = await page.evaluate(async () => {
      const faces = [
        ...(await document.fonts.load('600 16px Inter')),
        ...(await document.fonts.load('16px "JetBrains Mono"')),
      ];
      return faces.map((f) => `${f.family} ${f.weight} ${f.status}`);
    });
    expect(loaded).toEqual(['Inter 600 loaded', 'JetBrains Mono 400 loaded']);
    expect(consoleErrors.filter((e) => /Content Security Policy|Refused to/i.test(e))).toEqual([]);
  });

  it('explains a second use of the launch address, and a page without access says it is not connected', async () => {
    const again = await context.newPage();
    const response = await again.goto(url);
    expect(response?.status()).toBe(403);
    expect(await again.locator('h1').textContent()).toBe('This Quarrow address was already used');
    expect(await again.textContent('body')).toContain('quarrow --browser');
    await again.close();

    // Another browser profile holds no cookie: the page loads, and says why nothing works.
    const stranger = await chromium.launchPersistentContext(join(root, 'chromium-stranger'), {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
    });
    try {
      const other = stranger.pages()[0] ?? (await stranger.newPage());
      await other.goto(new URL(url).origin + '/terminal');
      const notice = other.locator('[data-connection-notice="refused"]');
      await notice.waitFor({ timeout: 10000 });
      expect(await notice.textContent()).toContain('Quarrow is not connected');
    } finally {
      await stranger.close();
    }
  });

  it('invokes get_storage_info through the bridge', async () => {
    const info = await invoke<Record<string, unknown>>('get_storage_info');
    expect(info).toMatchObject({
      dataDir: join(root, 'data'),
      dataDirOverrideEnv: 'QUARROW_DATA_DIR',
      dataDirOverrideActive: true,
    });
    expect(String(info.terminalDbPath)).toMatch(/terminal-state\.db$/);
  });

  it('receives an "app-state" event', async () => {
    const payload = await page.evaluate(async () => {
      const shell = window.__QUARROW_SHELL__ as Shell;
      let off: (() => void) | undefined;
      const received = new Promise<unknown>((r) => {
        void shell.listen('app-state', r).then((u) => (off = u));
      });
      // The listener is registered before the command that emits the event.
      await new Promise((r) => setTimeout(r, 200));
      await shell.invoke('load_app_state', {});
      const value = await received;
      off?.();
      return value;
    });
    expect(payload).toHaveProperty('workspace');
  });

  it('seeds its workspace and tab, saves them, and shows them again from the store after a reload', async () => {
    const first = await shownWorkbench();
    expect(first.tabId).toMatch(/^tab-/);
    await expect
      .poll(async () => {
        const stored = await invoke<{ terminalTabs: { id: string }[] }>('load_terminal_state');
        return stored.terminalTabs.map((t) => t.id);
      })
      .toEqual([first.tabId]);
    await page.reload();
    await page.waitForFunction(() => window.__QUARROW_SHELL__ !== undefined);
    expect(await shownWorkbench()).toEqual(first);
    const stored = await invoke<{ workspaces: { id: string }[]; activeTerminalTabId: string }>(
      'load_terminal_state',
    );
    expect(stored.workspaces.map((w) => w.id)).toEqual([first.workspaceId]);
    expect(stored.activeTerminalTabId).toBe(first.tabId);
    // The seeded conversation reached the native store through the chat-record queue.
    const session = await invoke<{ messages: { role: string; content: string }[] } | null>(
      'load_terminal_session',
      { terminalTabId: first.tabId },
    );
    expect(session?.messages.map((m) => m.role)).toEqual(['system']);
    expect(session?.messages[0].content).toMatch(
      /^Session started for .+\. Open a folder, choose a CLI, and send a prompt\.$/,
    );
    // Start-up ran to its end both times: nothing the page started failed unhandled, and the native
    // store took every save and chat record ("[quarrow] " lines are persistence failures).
    expect(pageErrors).toEqual([]);
    expect(consoleErrors.filter((e) => e.startsWith('[quarrow] '))).toEqual([]);
  });
});
