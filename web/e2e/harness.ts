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
  type Page,
} from 'playwright-core';
import { expect, inject, onTestFinished } from 'vitest';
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
  private readonly wrapper: string[];
  /** Everything the program printed on standard output, across relaunches. */
  output = '';
  // The printed address was opened: each later context gets an address of its own.
  private launchUsed = false;
  private readonly contexts: BrowserContext[] = [];
  private seeding: SeedSession | undefined;

  /**
   * `binary` runs another copy of the program (a test that replaces it must not touch the build's);
   * `wrapper` runs the program through another (a namespace of its own), which execs it.
   */
  constructor(options: { binary?: string; wrapper?: string[] } = {}) {
    this.binary = options.binary ?? quarrowBinary;
    this.wrapper = options.wrapper ?? [];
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
    const [program, ...args] = [...this.wrapper, this.binary, '--headless'];
    this.child = spawn(program, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout?.on('data', (data: Buffer) => (this.output += data.toString()));
    this.launchUrl = await waitForAddress(this.child);
  }

  /** Stops the program and starts it on the same folders; the next `open` redeems its new address. */
  async restart(): Promise<void> {
    await this.halt();
    await this.start();
  }

  /** Stops the program, its folders kept for `start`. */
  async halt(): Promise<void> {
    const child = this.child;
    if (child && child.exitCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    }
    this.child = undefined;
    this.launchUsed = false;
  }

  get url(): string {
    return this.launchUrl;
  }

  get origin(): string {
    return new URL(this.launchUrl).origin;
  }

  /** The running program's process id (through its wrapper's exec, the program's own). */
  get pid(): number | undefined {
    return this.child?.pid;
  }

  get exitCode(): number | null {
    return this.child?.exitCode ?? null;
  }

  /**
   * A one-time address of the running program no page used yet, as a second start prints it: a
   * context's access lives in its own storage, so no context can lend it to another.
   */
  async newAddress(): Promise<string> {
    if (!this.launchUsed) {
      this.launchUsed = true;
      return this.launchUrl;
    }
    // A second start outside the wrapper would not meet the running program.
    if (this.wrapper.length > 0) throw new Error('a wrapped program gives one address: open one page');
    const second = spawn(this.binary, ['--headless'], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    const address = await waitForAddress(second);
    if (second.exitCode === null) await new Promise((r) => second.once('exit', r));
    return address;
  }

  /** A new context on the page at `path`, let in by an address of its own. */
  async open(path = '/terminal'): Promise<OpenedPage> {
    const context = await newContext({ viewport: { width: 1280, height: 800 } });
    this.contexts.push(context);
    const page = await context.newPage();
    const consoleErrors: string[] = [];
    const pageErrors: string[] = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('console', (msg) => {
      if (msg.type() === 'error') consoleErrors.push(msg.text());
    });
    const target = new URL(this.origin + path);
    target.searchParams.set('key', new URL(await this.newAddress()).searchParams.get('key') ?? '');
    await page.goto(target.href);
    await page.waitForFunction(() => window.__QUARROW_SHELL__ !== undefined);
    return { context, page, consoleErrors, pageErrors };
  }

  /** A context that never held any access. */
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

/**
 * Installs `window.__quarrowProvenSocket()` in a page: a socket of its own, proven as the page's
 * script proves its own with the credential the page keeps (the next one kept in its place). It
 * answers the socket and the frames it sent, so a test can play them again.
 */
export function installProvenSocket(): void {
  const hex = (b: ArrayBuffer) =>
    Array.from(new Uint8Array(b), (x) => x.toString(16).padStart(2, '0')).join('');
  const bytes = (h: string) => new Uint8Array((h.match(/../g) ?? []).map((p) => parseInt(p, 16)));
  const mac = async (k: string, m: string) =>
    hex(
      await crypto.subtle.sign(
        'HMAC',
        await crypto.subtle.importKey('raw', bytes(k), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']),
        new TextEncoder().encode(m),
      ),
    );
  (window as unknown as Record<string, unknown>).__quarrowProvenSocket = () =>
    new Promise((resolve, reject) => {
      const held = JSON.parse(localStorage.getItem('quarrow.pageCredential') ?? 'null') as {
        id: string;
        key: string;
      };
      const ws = new WebSocket(`ws://${location.host}/__quarrow/ipc`);
      const nonce = hex(crypto.getRandomValues(new Uint8Array(32)).buffer);
      const sent: string[] = [];
      const send = (text: string) => (sent.push(text), ws.send(text));
      ws.onopen = () => send(JSON.stringify({ hello: { credential: held.id, nonce } }));
      ws.onmessage = async (m) => {
        const frame = JSON.parse(String(m.data)) as Record<string, { nonce: string; credential: unknown }>;
        if (frame.challenge) {
          send(
            JSON.stringify({
              proof: await mac(held.key, `quarrow-page\n${nonce}\n${frame.challenge.nonce}`),
            }),
          );
        } else if (frame.welcome) {
          localStorage.setItem('quarrow.pageCredential', JSON.stringify(frame.welcome.credential));
          ws.onmessage = null;
          resolve({ ws, sent });
        } else {
          reject(new Error(String(m.data)));
        }
      };
    });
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

/** Waits until the page's calls are answered again, as after its program started anew. */
export async function answersAgain(page: Page): Promise<void> {
  await expect
    .poll(
      () =>
        invoke(page, 'list_running_turns').then(
          () => 'answered',
          () => 'refused',
        ),
      { timeout: 60000 },
    )
    .toBe('answered');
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
