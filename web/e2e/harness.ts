// The page's end-to-end harness: a real `quarrow --headless` on temporary HOME, XDG and data
// folders (seeded beforehand with quarrow-invoke), reached from the run's shared Chromium.

import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import AxeBuilder from '@axe-core/playwright';
import {
  chromium,
  type Browser,
  type BrowserContext,
  type BrowserContextOptions,
  type Cookie,
  type Page,
} from 'playwright-core';
import { inject, onTestFinished } from 'vitest';
import { getCurrentTest } from 'vitest/suite';
import { watchLostPages } from './lostPages';
import { SeedSession } from './seedSession';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const binDir = resolve(webDir, '../build/bin');
export const quarrowBinary = process.env.QUARROW_BIN ?? join(binDir, 'quarrow');
export const invokeBinary = process.env.QUARROW_INVOKE_BIN ?? join(binDir, 'quarrow-invoke');

export type Shell = {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
};
declare global {
  interface Window {
    __QUARROW_SHELL__?: Shell;
  }
}

let browser: Promise<Browser> | undefined;
/** The run's Chromium, connected once per test file. */
export function sharedBrowser(): Promise<Browser> {
  browser ??= chromium.connect(inject('chromiumEndpoint'));
  return browser;
}

/**
 * A new context of the run's Chromium. Made in a test, it closes when the test ends: a page left
 * open goes on polling and drawing beside every later test of the file.
 */
export async function newContext(options: BrowserContextOptions = {}): Promise<BrowserContext> {
  const context = await (await sharedBrowser()).newContext(options);
  watchLostPages(context);
  if (getCurrentTest()) onTestFinished(() => context.close().catch(() => {}));
  return context;
}

function waitForAddress(child: ChildProcess): Promise<string> {
  return new Promise((resolveUrl, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`quarrow printed no address: ${out}${err}`)), 30000);
    child.stdout?.on('data', (data: Buffer) => {
      out += data.toString();
      const match = /http:\/\/127\.[0-9.]+:\d+\/\?key=[0-9a-f]+/.exec(out);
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

export interface OpenedPage {
  context: BrowserContext;
  page: Page;
  consoleErrors: string[];
  pageErrors: string[];
}

export class Quarrow {
  readonly root: string;
  readonly env: NodeJS.ProcessEnv;
  private child: ChildProcess | undefined;
  private launchUrl = '';
  private readonly binary: string;
  /** Everything the program printed on standard output, across relaunches. */
  output = '';
  private cookies: Cookie[] = [];
  private readonly contexts: BrowserContext[] = [];
  private seeding: SeedSession | undefined;

  /** `binary` runs another copy of the program (a test that replaces it must not touch the build's). */
  constructor(options: { binary?: string } = {}) {
    this.binary = options.binary ?? quarrowBinary;
    for (const binary of [this.binary, invokeBinary])
      if (!existsSync(binary))
        throw new Error(`No ${binary}; build it or set QUARROW_BIN/QUARROW_INVOKE_BIN.`);
    this.root = mkdtempSync(join(tmpdir(), 'quarrow-e2e-'));
    for (const dir of ['home', 'xdg']) mkdirSync(join(this.root, dir));
    this.env = {
      ...process.env,
      HOME: join(this.root, 'home'),
      QUARROW_DATA_DIR: join(this.root, 'data'),
      XDG_DATA_HOME: join(this.root, 'xdg'),
    };
  }

  /**
   * Runs one command on the data folder, only before `start`. The seeds of a program run in order in
   * one `quarrow-invoke --session`, which `start` ends: one start of the core instead of one each.
   */
  seed<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    if (this.child) throw new Error('seed before start: one program per data folder');
    this.seeding ??= new SeedSession(invokeBinary, this.env);
    return this.seeding.run<T>(cmd, args);
  }

  async start(): Promise<void> {
    const seeding = this.seeding;
    this.seeding = undefined;
    await seeding?.end();
    this.child = spawn(this.binary, ['--headless'], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout?.on('data', (data: Buffer) => (this.output += data.toString()));
    this.launchUrl = await waitForAddress(this.child);
  }

  /** Stops the program and starts it on the same folders; the next `open` redeems its new address. */
  async restart(): Promise<void> {
    const child = this.child;
    if (child && child.exitCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    }
    this.child = undefined;
    this.cookies = [];
    await this.start();
  }

  get url(): string {
    return this.launchUrl;
  }

  get origin(): string {
    return new URL(this.launchUrl).origin;
  }

  get exitCode(): number | null {
    return this.child?.exitCode ?? null;
  }

  /**
   * A new context on the page at `path`. The first one redeems the launch address; later ones
   * carry the cookie it gave, as a reloaded window would.
   */
  async open(path = '/terminal'): Promise<OpenedPage> {
    const context = await newContext({ viewport: { width: 1280, height: 800 } });
    this.contexts.push(context);
    if (this.cookies.length > 0) await context.addCookies(this.cookies);
    const page = await context.newPage();
    const consoleErrors: string[] = [];
    const pageErrors: string[] = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('console', (msg) => {
      if (msg.type() === 'error') consoleErrors.push(msg.text());
    });
    if (this.cookies.length === 0) {
      await page.goto(this.launchUrl);
      await page.waitForFunction(() => window.__QUARROW_SHELL__ !== undefined);
      this.cookies = await context.cookies();
      if (path !== '/terminal') await page.goto(this.origin + path);
    } else {
      await page.goto(this.origin + path);
    }
    await page.waitForFunction(() => window.__QUARROW_SHELL__ !== undefined);
    return { context, page, consoleErrors, pageErrors };
  }

  /** A context that never held the cookie. */
  async stranger(): Promise<BrowserContext> {
    const context = await newContext();
    this.contexts.push(context);
    return context;
  }

  async stop(): Promise<void> {
    await this.seeding?.kill();
    for (const context of this.contexts.splice(0)) await context.close().catch(() => {});
    const child = this.child;
    if (child && child.exitCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    }
    rmSync(this.root, { recursive: true, force: true });
  }
}

/** One command through the page's own shell. */
/**
 * The bound a result must stay under to be told from what a fault would take (`limitMs`: a
 * limit of the program's, or a wait the fixture makes the fault sit through): half of it, never
 * a quiet machine's time, so a machine busy enough to run the result at half speed keeps the verdict.
 */
export const halfOf = (limitMs: number) => limitMs / 2;

export async function invoke<T>(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return page.evaluate(([c, a]) => (window.__QUARROW_SHELL__ as Shell).invoke(c, a), [
    cmd,
    args,
  ] as const) as Promise<T>;
}

/** The serious and critical accessibility findings on the page, as "rule: target" lines. */
export async function seriousAxeFindings(page: Page): Promise<string[]> {
  // axe.run in the page itself: the page has no frames of other origins, the only reason to gather
  // partial results and finish them in a second, blank page. Only the violations are read, so
  // only they are gathered whole.
  const result = await new AxeBuilder({ page })
    .setLegacyMode()
    .options({ resultTypes: ['violations'] })
    .analyze();
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')}`));
}

/** The terminal page once it shows a tab. */
export async function shownWorkbench(page: Page): Promise<{ tabId: string; workspaceId: string }> {
  const frame = page.locator('[data-route-frame="terminal"]:not([data-tab-id=""])');
  await frame.waitFor({ timeout: 20000 });
  return {
    tabId: (await frame.getAttribute('data-tab-id')) ?? '',
    workspaceId: (await frame.getAttribute('data-workspace-id')) ?? '',
  };
}
