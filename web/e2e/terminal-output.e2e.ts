// A dock terminal that prints fast, in Chromium against a real `quarrow --headless`: `cat` of a
// 30 MB file reaches the page whole and in large pieces, a reloaded page shows what the terminal
// printed before, and large answers still come while it prints.

import { mkdirSync, writeFileSync } from 'node:fs';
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

type Heard = { heard?: string[]; heardLength?: number; pieces?: number };
/** Starts counting, in the page, the "pty-output" its shell hears from now on, and keeping it if `kept`. */
async function hearOutput(page: Page, kept: boolean): Promise<void> {
  await page.evaluate(async (keep) => {
    const w = window as Heard;
    const heard = (w.heard = [] as string[]);
    w.heardLength = 0;
    w.pieces = 0;
    await window.__QUARROW_SHELL__?.listen('pty-output', (payload) => {
      const data = (payload as { data: string }).data;
      w.heardLength = (w.heardLength ?? 0) + data.length;
      w.pieces = (w.pieces ?? 0) + 1;
      if (keep) heard.push(data);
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
  it('shows a 30 MB cat whole, gathered in large pieces, and again after a reload', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await openDock(page);
    await expect.poll(() => dockRows(page).textContent()).toMatch(/\S/);
    await hearOutput(page, true);
    await page.evaluate(() => ((window as { notReloaded?: boolean }).notReloaded = true));
    await page.keyboard.type(`cat ${bigFile()}; echo ${END}`);
    await page.keyboard.press('Enter');
    await expect.poll(() => dockRows(page).textContent(), { timeout: 180000 }).toContain(ENDED);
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
    // What a terminal hands over in a read (a few KiB) goes out gathered: a program that prints
    // fast costs the page pieces of tens of KiB, not one message a read. A busy machine gathers
    // more a piece, never less. How fast against a plain terminal is bench/terminal's.
    const pieces = await page.evaluate(() => (window as Heard).pieces ?? 0);
    expect(pieces, 'pieces for the whole cat').toBeLessThan(FILE_TEXT.length / 16384);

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
