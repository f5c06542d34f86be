// `cat` of a 30 MB file in the dock terminal of a real `quarrow --headless`, in Debian's Chromium,
// against the same bytes through `script` (a plain terminal of its own) and a plain xterm.js in a
// blank page of the same Chromium, drawn as the dock draws (its font, its rows), in turns in the
// same run. The dock is timed in the page from the key to the arrival of the line printed after
// the cat. Goal: at most 2 times the peer.
//
//   node bench/terminal/run.mjs

import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import chromiumArgs from '../../e2e/chromium-args.json' with { type: 'json' };
import { CHROMIUM, entered, makeInstall, median, startQuarrow, verdict } from '../quarrowInstall.mjs';
import { workbench } from '../scale/fixtures.mjs';

const ROUNDS = 5;
const LINE_COUNT = 380_000;
const PAD = 'x'.repeat(66);
const lineOf = (i) => `行 ${String(i).padStart(7, '0')} ${PAD}\n`;

const install = makeInstall('terminal');
const big = join(install.project, 'big.txt');
writeFileSync(big, Array.from({ length: LINE_COUNT }, (_, i) => lineOf(i)).join(''));
install.invoke('save_terminal_state', workbench(install.project, ['tab-0'], 'tab-0'));
const xterm = createRequire(import.meta.url).resolve('@xterm/xterm/lib/xterm.js');

/** The dock's cat, key to end, in the page's own clock. */
async function dockCat(page, round) {
  const end = `fin$((6*${round}))ished`;
  const ended = `fin${6 * round}ished`;
  await page.evaluate(async (wanted) => {
    const w = window;
    w.endedAt = undefined;
    w.unlisten?.();
    w.unlisten = await window.__QUARROW_SHELL__.listen('pty-output', (payload) => {
      if (w.endedAt === undefined && payload.data.includes(wanted)) w.endedAt = performance.now();
    });
  }, ended);
  await page.keyboard.type(`cat ${big}; echo ${end}`);
  const began = await page.evaluate(() => performance.now());
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.endedAt !== undefined, null, { polling: 50, timeout: 300000 });
  return (await page.evaluate(() => window.endedAt)) - began;
}

/** The peer: script's cat on a terminal of its own, and a plain xterm.js drawing the same bytes. */
async function plainCat(plain, rows) {
  const scriptBegan = performance.now();
  const ran = spawnSync('script', ['-qfc', `cat ${big}`, '/dev/null'], { maxBuffer: 256 << 20 });
  const scriptMs = performance.now() - scriptBegan;
  if (ran.status !== 0) throw new Error(`script ended with ${ran.status}`);
  const drawMs = await plain.evaluate(
    async ([count, pad, height]) => {
      const el = document.createElement('div');
      el.style.cssText = 'position:fixed;left:0;top:0;width:1000px;height:400px';
      document.body.append(el);
      const term = new window.Terminal({
        cols: 120,
        rows: height,
        fontFamily:
          "'JetBrains Mono', 'Cascadia Code', Consolas, 'Noto Sans Mono CJK SC', 'Noto Color Emoji', monospace",
        fontSize: 12,
        lineHeight: 1.45,
        cursorBlink: true,
      });
      term.open(el);
      const pieces = [];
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
      await new Promise((done) => {
        for (const p of pieces) term.write(p);
        term.write('', done);
      });
      const took = performance.now() - start;
      term.dispose();
      el.remove();
      return took;
    },
    [LINE_COUNT, PAD, rows],
  );
  return scriptMs + drawMs;
}

const quarrow = await startQuarrow(install);
let browser = null;
try {
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: chromiumArgs });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(await entered(quarrow, '/terminal'));
  await page.getByRole('button', { name: '打开终端面板' }).click({ timeout: 60000 });
  const terminal = page.locator('[data-dock-terminal] .xterm');
  await terminal.waitFor();
  await terminal.click();
  const rows = await page.locator('[data-dock-terminal] .xterm-rows > div').count();
  // A blank page of the same Chromium: the program's own page lets no outside script in.
  const plain = await context.newPage();
  await plain.setContent('<!doctype html><body></body>');
  await plain.addScriptTag({ path: xterm });

  const times = { dock: [], peer: [] };
  // A first round warms up; then by turns, so both see the same load of the machine.
  for (let round = 0; round <= ROUNDS; round += 1) {
    const dock = await dockCat(page, round + 1);
    const peer = await plainCat(plain, rows);
    if (round === 0) continue;
    times.dock.push(dock);
    times.peer.push(peer);
  }
  const ours = median(times.dock);
  const peer = median(times.peer);
  const ratio = ours / peer;
  console.log(
    `a 30 MB cat in the dock: ${ours.toFixed(0)} ms from the key to its end, script and a plain terminal of ${rows} rows ${peer.toFixed(0)} ms, ratio ${ratio.toFixed(3)} (medians of ${ROUNDS}; goal <= 2) ${verdict(ratio <= 2)}`,
  );
} finally {
  await browser?.close();
  await quarrow.stop();
  install.remove();
}
