// The page at rest and a long diff, in Debian's Chromium against a real `quarrow --headless`:
// 1. an idle page on a workspace with three tabs: the main thread's busy time a second over 10 s
//    (goal: at most 2 ms), against a plain HTML page measured alike in the same Chromium;
// 2. the Git tab's diff dialog of a 5,757-line diff (as git's po/de.po: each line of a file changed)
//    and of one just under the line bound of a diff shown (50,000 lines: 49,800): from the click to the frame that shows its first
//    rows (goal: at most 1 s) and its page elements (goal: fewer than 5,000), against `git diff` of
//    the same file.
//
//   node bench/rest/run.mjs

import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import chromiumArgs from '../../e2e/chromium-args.json' with { type: 'json' };
import { CHROMIUM, entered, makeInstall, median, startQuarrow, verdict } from '../quarrowInstall.mjs';
import { workbench } from '../scale/fixtures.mjs';

const SAMPLE_MS = 10000;
const DIFFS = [
  { file: 'de.po', lines: 2878 },
  { file: 'big.po', lines: 24900 },
];

function repository(root) {
  const git = (...args) => execFileSync('git', args, { cwd: root, stdio: 'ignore' });
  const text = (word, n) => Array.from({ length: n }, (_, i) => `msgstr "${word} ${i + 1}"\n`).join('');
  for (const { file, lines } of DIFFS) writeFileSync(join(root, file), text('alt', lines));
  git('add', '.');
  git('-c', 'user.name=bench', '-c', 'user.email=bench@localhost', 'commit', '-q', '-m', 'po');
  for (const { file, lines } of DIFFS) writeFileSync(join(root, file), text('neu', lines));
}

/** Busy milliseconds a second of the page's main thread over `ms`. */
async function busyPerSecond(page, ms) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const task = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const before = await task();
  const started = Date.now();
  await new Promise((r) => setTimeout(r, ms));
  const busy = ((await task()) - before) * 1000;
  await cdp.detach();
  return busy / ((Date.now() - started) / 1000);
}

/** Opens `file`'s diff from the Git tab; answers the milliseconds to its first rows and its elements. */
async function openDiff(page, file) {
  await page.locator(`[data-change-row="${file}"]`).first().waitFor({ timeout: 120000 });
  const ms = await page.evaluate(
    (name) =>
      new Promise((resolve, reject) => {
        const row = document.querySelector(`[data-change-row="${name}"] button`);
        const started = performance.now();
        row.click();
        const poll = () => {
          if (document.querySelector('[data-diff-dialog] [data-diff-line="add"]'))
            return requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0));
          if (document.querySelector('[data-diff-too-large]')) return reject(new Error(`${name}: too large`));
          if (performance.now() - started > 60000) return reject(new Error(`${name}: never shown`));
          requestAnimationFrame(poll);
        };
        poll();
      }),
    file,
  );
  const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
  await page.getByRole('button', { name: 'Close diff' }).click();
  await page.locator('[data-diff-dialog]').waitFor({ state: 'detached' });
  return { ms, elements };
}

function gitDiffMs(repo, file) {
  const times = [];
  for (let i = 0; i < 5; i += 1) {
    const started = performance.now();
    execFileSync('git', ['diff', '--', file], { cwd: repo, stdio: 'ignore', maxBuffer: 1 << 30 });
    times.push(performance.now() - started);
  }
  return median(times);
}

const install = makeInstall('rest');
let driver = null;
try {
  repository(install.project);
  install.invoke('save_terminal_state', workbench(install.project, ['tab-0', 'tab-1', 'tab-2'], 'tab-0'));
  const quarrow = await startQuarrow(install);
  try {
    driver = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: chromiumArgs });
    const context = await driver.newContext({ viewport: { width: 1280, height: 900 } });

    // A plain page first, then the idle page, by turns, three times: V8 collects a page's
    // garbage once, some seconds after it settles (tens of ms), and that falls in one window
    // or another; the median leaves the one it falls in.
    const plain = await context.newPage();
    await plain.setContent('<!doctype html><title>plain</title><p>A plain page.</p>');
    const page = await context.newPage();
    await page.goto(await entered(quarrow, '/terminal'));
    await page.locator('textarea[aria-label="输入提示词"]').waitFor({ timeout: 120000 });
    await page.locator('[data-agent-icon]').first().waitFor();
    const ours = [];
    const peer = [];
    for (let run = 0; run < 3; run += 1) {
      await plain.bringToFront();
      peer.push(await busyPerSecond(plain, SAMPLE_MS));
      await page.bringToFront();
      ours.push(await busyPerSecond(page, SAMPLE_MS));
    }
    const idle = median(ours);
    console.log(
      `an idle page with a workspace and three tabs: ${idle.toFixed(2)} ms of main thread a second, a plain page ${median(peer).toFixed(2)} ms, ratio ${(idle / Math.max(median(peer), 0.01)).toFixed(2)}; goal <= 2 ms ${verdict(idle <= 2)}`,
    );

    const expand = page.getByRole('button', { name: '展开右侧边栏' });
    if (await expand.count()) await expand.click();
    await page.getByRole('button', { name: 'Git', exact: true }).click();
    for (const { file, lines } of DIFFS) {
      const shown = [];
      let elements = 0;
      for (let run = 0; run < 3; run += 1) {
        const one = await openDiff(page, file);
        shown.push(one.ms);
        elements = Math.max(elements, one.elements);
      }
      const ms = median(shown);
      const git = gitDiffMs(install.project, file);
      console.log(
        `a ${(2 * lines + 5).toLocaleString('en')}-line diff: shown in ${ms.toFixed(0)} ms, git diff ${git.toFixed(0)} ms, ratio ${(ms / git).toFixed(2)}; goal <= 1000 ms ${verdict(ms <= 1000)}; ${elements} page elements, goal < 5000 ${verdict(elements < 5000)}`,
      );
    }
  } finally {
    await quarrow.stop();
  }
} finally {
  await driver?.close();
  install.remove();
}
