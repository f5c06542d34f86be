// A 100 KB reply streamed in 1,000 updates through the page, in Debian's Chromium (one no DevTools
// client watches) against a real `quarrow --headless` whose store holds 10,000 messages: each
// update from the page's chunk merge and save, over its socket, to the store's answer, against a
// plain SQLite UPDATE of the same row with the same texts (python3's sqlite3, one connection, the
// store's durability) in the same run. Goal: an update at 100 KB at most 2 times the plain UPDATE.
// The page's earlier way, every update whole, is printed beside it.
//
//   node bench/stream/run.mjs

import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import chromiumArgs from '../../e2e/chromium-args.json' with { type: 'json' };
import { CHROMIUM, loggedIn, makeInstall, median, startQuarrow, verdict } from '../quarrowInstall.mjs';
import { launchBare } from '../scale/bareChromium.mjs';
import { appendRequest, tabMessages, workbench } from '../scale/fixtures.mjs';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const RUNS = 5;
const UPDATES = 1000;
const CHUNK = 100;
const TAB = 'tab-0';
const REPLY = 'reply-streamed';

execFileSync('npx', ['vite', 'build', '--logLevel', 'warn', '-c', join(here, 'vite.config.ts')], {
  cwd: web,
  stdio: 'inherit',
});
const script = readFileSync(resolve(web, '../build/bench-stream/entry.js'), 'utf8');

// 1,000 lines of 100 characters: what a reply that lists or explains at length looks like.
const chunks = Array.from({ length: UPDATES }, (_, i) => {
  const line = `Line ${i} of the reply, with a few words of the answer in it`;
  return `${line}${'.'.repeat(CHUNK - line.length - 1)}\n`;
});
// The mean over a stretch of updates: the page's clock is coarse (0.1 ms), a sum of many is not.
const mean = (list, from, to) => list.slice(from, to).reduce((a, b) => a + b, 0) / (to - from);
const ms = (x) => `${x.toFixed(3)} ms`;

const install = makeInstall('stream');
const textFile = join(install.data, '..', 'reply.txt');
writeFileSync(textFile, chunks.join(''));
const tabs = Array.from({ length: 10 }, (_, i) => `tab-${i}`);
tabs.forEach((tab, i) => {
  const messages = tabMessages(tab, 1000, i + 1);
  if (tab === TAB)
    messages.push({
      ...messages[1],
      id: REPLY,
      content: '',
      rawContent: '',
      timestamp: messages[1].timestamp,
    });
  install.invoke('append_chat_messages', appendRequest(install.project, tab, messages));
});
install.invoke('save_terminal_state', workbench(install.project, tabs, 'tab-1'));

const quarrow = await startQuarrow(install);
let bare = null;
try {
  const driver = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: chromiumArgs });
  const cookies = await loggedIn(driver, quarrow).finally(() => driver.close());
  bare = await launchBare(CHROMIUM, [...chromiumArgs, '--window-size=1280,900']);
  await bare.setCookies(cookies);
  const page = await bare.newPage(`${quarrow.origin}/settings`);
  await page.waitFor(() => window.__QUARROW_SHELL__ !== undefined && document.readyState === 'complete');
  await page.run(script);
  const db = join(install.data, 'terminal-state.db');
  const pageRun = (whole) =>
    page.evaluate((run) => window.__streamBench(run), {
      terminalTabId: TAB,
      messageId: REPLY,
      chunks,
      whole,
    });
  const plainRun = () =>
    JSON.parse(
      execFileSync('python3', [join(here, 'plain_update.py'), db, REPLY, textFile, String(CHUNK)], {
        encoding: 'utf8',
      }),
    );

  // Warmed once each, then by turns, so all three see the same load of the machine.
  await pageRun(false);
  plainRun();
  await pageRun(true);
  const runs = { ours: [], merge: [], plain: [], whole: [] };
  for (let i = 0; i < RUNS; i += 1) {
    const ours = await pageRun(false);
    runs.ours.push(ours.saveMs.map((s, k) => s + ours.mergeMs[k]));
    runs.merge.push(ours.mergeMs);
    runs.plain.push(plainRun());
    runs.whole.push((await pageRun(true)).saveMs);
  }
  // What any call costs through the page: one that reads nothing and writes nothing.
  const floor = await page.evaluate(async (n) => {
    const started = performance.now();
    for (let i = 0; i < n; i += 1) await window.__QUARROW_SHELL__.invoke('list_running_turns', {});
    return (performance.now() - started) / n;
  }, 500);
  // The store ends with the reply as the page holds it.
  await pageRun(false);
  const check = execFileSync(
    'python3',
    [
      '-c',
      'import sqlite3,sys; t=open(sys.argv[2],encoding="utf-8").read(); r=sqlite3.connect(sys.argv[1]).execute("SELECT raw_content, content FROM chat_messages WHERE id = ?", (sys.argv[3],)).fetchone(); print("same" if r == (t, t.rstrip()) else "different")',
      db,
      textFile,
      REPLY,
    ],
    { encoding: 'utf8' },
  ).trim();
  if (check !== 'same') throw new Error('the stored reply differs from the streamed text');
  // Each run's mean over the first and the last tenth of its updates, then the median of the runs.
  const over = (key, from, to) => median(runs[key].map((run) => mean(run, from, to)));
  const late = (k) => over(k, UPDATES * 0.9, UPDATES);
  const early = (k) => over(k, 0, UPDATES * 0.1);
  const ratio = late('ours') / late('plain');
  console.log(
    `stream update at 90-100 KB through the page: ${ms(late('ours'))} (of it the page's merge ${ms(late('merge'))}), plain UPDATE of the same row ${ms(late('plain'))}, ratio ${ratio.toFixed(3)} (goal <= 2) ${verdict(ratio <= 2)}`,
  );
  console.log(
    `  at 0-10 KB: ${ms(early('ours'))}, plain UPDATE ${ms(early('plain'))}; at 100 KB / at 10 KB: ${(late('ours') / early('ours')).toFixed(2)} (plain UPDATE ${(late('plain') / early('plain')).toFixed(2)})`,
  );
  console.log(`  a call that reads and writes nothing, through the same page: ${ms(floor)}`);
  console.log(
    `  every update whole, as before: ${ms(late('whole'))} at 90-100 KB, ratio ${(late('whole') / late('plain')).toFixed(3)}; ${ms(early('whole'))} at 0-10 KB`,
  );
} finally {
  await bare?.close();
  await quarrow.stop();
  install.remove();
}
