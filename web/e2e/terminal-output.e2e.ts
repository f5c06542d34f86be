// A dock terminal that prints fast, in Chromium against a real `quarrow --headless`: `cat` of a
// 30 MB file reaches the page whole and about as fast as a plain terminal shows it, a reloaded
// page shows what the terminal printed before, and large answers still come while it prints.

import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, invoke, shownWorkbench } from './harness';
import { seedMessage, seedSession, seedTerminalState } from './seed';

const LINE_COUNT = 380_000;
/** Line `i` of the printed file, 80 bytes with its line break; made the same way in the page. */
const lineOf = (i: number) => `行 ${String(i).padStart(7, '0')} ${'x'.repeat(66)}\n`;
const FILE_TEXT = Array.from({ length: LINE_COUNT }, (_, i) => lineOf(i)).join('');
const END = 'fin$((6*7))ished';
const ENDED = 'fin42ished';

let q: Quarrow;
let root: string;
let many: string;
const bigFile = () => join(root, 'big.txt');

const dockRows = (page: Page) => page.locator('[data-dock-terminal] .xterm-rows');

/** Opens the dock (kept open across a reload) and clicks into its terminal. */
async function openDock(page: Page): Promise<void> {
  const terminal = page.locator('[data-dock-terminal] .xterm');
  if ((await terminal.count()) === 0) await page.getByRole('button', { name: '打开终端面板' }).click();
  await terminal.waitFor();
  await terminal.click();
}

type Heard = { heard?: string[]; heardLength?: number; endedAt?: number };
/** Starts counting, in the page, the "pty-output" its shell hears from now on, and keeping it if `kept`. */
async function hearOutput(page: Page, kept: boolean): Promise<void> {
  await page.evaluate(async (keep) => {
    const w = window as Heard;
    const heard = (w.heard = [] as string[]);
    w.heardLength = 0;
    await window.__QUARROW_SHELL__?.listen('pty-output', (payload) => {
      const data = (payload as { data: string }).data;
      w.heardLength = (w.heardLength ?? 0) + data.length;
      if (keep) heard.push(data);
      if (keep && w.endedAt === undefined && data.includes('fin42ished')) w.endedAt = performance.now();
    });
  }, kept);
}
const heardLength = (page: Page) => page.evaluate(() => (window as Heard).heardLength ?? 0);

beforeAll(async () => {
  q = new Quarrow();
  root = join(q.root, 'demo');
  many = join(q.root, 'many');
  mkdirSync(root);
  writeFileSync(bigFile(), FILE_TEXT);
  // Over 21 MB of paths in the file index: 100,000 names of 205 bytes in ten folders.
  for (let d = 0; d < 10; d++) {
    const folder = join(many, `d${d}`);
    mkdirSync(folder, { recursive: true });
    for (let f = 0; f < 10_000; f++)
      writeFileSync(join(folder, `${String(f).padStart(5, '0')}${'n'.repeat(200)}`), '');
  }
  const demo = { id: 'ws-demo', name: 'demo', rootPath: root };
  const big = { id: 'tab-big', title: 'big', workspaceId: 'ws-demo' };
  await seedTerminalState(
    q,
    [demo, { id: 'ws-many', name: 'many', rootPath: many }],
    [{ id: 'tab-1', title: 'demo', workspaceId: 'ws-demo' }, big],
  );
  // A 20 MB conversation: twenty replies of 1 MB.
  await q.seed('append_chat_messages', {
    request: {
      seeds: [
        seedSession(
          big,
          demo,
          Array.from({ length: 20 }, (_, i) =>
            seedMessage({ id: `m${i}`, role: 'assistant', cliId: 'codex', content: 'y'.repeat(1 << 20) }),
          ),
        ),
      ],
    },
  });
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

describe('a dock terminal that prints fast', () => {
  it('shows a 30 MB cat whole, no slower than twice script into a plain terminal, and again after a reload', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await openDock(page);
    await expect.poll(() => dockRows(page).textContent()).toMatch(/\S/);
    await hearOutput(page, true);
    await page.evaluate(() => ((window as { notReloaded?: boolean }).notReloaded = true));
    await page.keyboard.type(`cat ${bigFile()}; echo ${END}`);
    const began = await page.evaluate(() => performance.now());
    await page.keyboard.press('Enter');
    await expect.poll(() => dockRows(page).textContent(), { timeout: 180000 }).toContain(ENDED);
    // From the key to the end's arrival, both taken in the page.
    const quarrowMs = (await page.evaluate(() => (window as Heard).endedAt ?? Infinity)) - began;
    expect(await page.evaluate(() => (window as { notReloaded?: boolean }).notReloaded)).toBe(true);
    const whole = await page.evaluate(
      ([count, pad]) => {
        let text = '';
        for (let i = 0; i < count; i++) text += `行 ${String(i).padStart(7, '0')} ${pad}\r\n`;
        return ((window as Heard).heard ?? []).join('').includes(text);
      },
      [LINE_COUNT, 'x'.repeat(66)] as const,
    );
    expect(whole, 'every byte the cat printed reached the page, in order').toBe(true);

    // The peer: script runs the same cat on a terminal of its own, and a plain xterm.js in the same
    // page shows the same bytes.
    const scriptBegan = Date.now();
    const ran = spawnSync('script', ['-qfc', `cat ${bigFile()}`, '/dev/null'], { maxBuffer: 256 << 20 });
    const scriptMs = Date.now() - scriptBegan;
    expect(ran.status).toBe(0);
    const xterm = createRequire(import.meta.url).resolve('@xterm/xterm/lib/xterm.js');
    // A blank page of the same Chromium: the program's own page lets no outside script in.
    const plain = await page.context().newPage();
    await plain.setContent('<!doctype html><body></body>');
    await plain.addScriptTag({ path: xterm });
    // Drawn as the dock draws its terminal: its font, its number of rows.
    const rows = await page.locator('[data-dock-terminal] .xterm-rows > div').count();
    const plainMs = await plain.evaluate(
      async ([count, pad, height]) => {
        type Plain = { open(el: HTMLElement): void; write(data: string, done?: () => void): void };
        const Terminal = (window as unknown as { Terminal: new (o: object) => Plain }).Terminal;
        const el = document.createElement('div');
        el.style.cssText = 'position:fixed;left:0;top:0;width:1000px;height:400px';
        document.body.append(el);
        const term = new Terminal({
          cols: 120,
          rows: height,
          fontFamily:
            "'JetBrains Mono', 'Cascadia Code', Consolas, 'Noto Sans Mono CJK SC', 'Noto Color Emoji', monospace",
          fontSize: 12,
          lineHeight: 1.45,
          cursorBlink: true,
        });
        term.open(el);
        const pieces: string[] = [];
        let piece = '';
        for (let i = 0; i < count; i++) {
          piece += `行 ${String(i).padStart(7, '0')} ${pad}\r\n`;
          if (piece.length > 60000) {
            pieces.push(piece);
            piece = '';
          }
        }
        pieces.push(piece);
        const start = performance.now();
        await new Promise<void>((done) => {
          for (const p of pieces) term.write(p);
          term.write('', done);
        });
        el.remove();
        return performance.now() - start;
      },
      [LINE_COUNT, 'x'.repeat(66), rows] as const,
    );
    expect(
      quarrowMs,
      `quarrow ${quarrowMs} ms, script ${scriptMs} ms + a plain terminal of ${rows} rows ${plainMs} ms`,
    ).toBeLessThanOrEqual(2 * (scriptMs + plainMs));

    // A reloaded page starts the terminal with what it printed.
    await page.reload();
    await shownWorkbench(page);
    await page.locator('[data-dock-terminal] .xterm').waitFor();
    await expect.poll(() => dockRows(page).textContent(), { timeout: 30000 }).toContain(ENDED);
    expect(pageErrors).toEqual([]);
  });

  it('answers a 20 MB tab and a 21 MB file index while it prints', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await openDock(page);
    await page.evaluate(() => ((window as { notReloaded?: boolean }).notReloaded = true));
    await hearOutput(page, false);
    await page.keyboard.type('yes\n');
    await expect.poll(() => heardLength(page)).toBeGreaterThan(4 << 20);

    const session = await invoke<{ messages: { content: string }[] } | null>(page, 'load_terminal_session', {
      terminalTabId: 'tab-big',
    });
    expect(session?.messages.map((m) => m.content.length)).toEqual(Array(20).fill(1 << 20));
    const index = await invoke<{ paths: string[]; nextOffset?: number | null }>(
      page,
      'get_workspace_file_index',
      {
        projectRoot: many,
        workspaceId: 'ws-many',
      },
    );
    expect(index.paths.filter((p) => p.endsWith('n'.repeat(200))).length).toBe(100_000);
    expect(index.nextOffset ?? null).toBe(null);
    expect(JSON.stringify(index).length).toBeGreaterThan(21_000_000);

    const printed = await heardLength(page);
    await expect.poll(() => heardLength(page)).toBeGreaterThan(printed);
    await page.keyboard.press('Control+C');
    expect(await page.evaluate(() => (window as { notReloaded?: boolean }).notReloaded)).toBe(true);
    expect(pageErrors).toEqual([]);
  });
});
