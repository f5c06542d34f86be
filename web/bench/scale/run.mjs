// The page at the size of a long-used install, in Debian's Chromium against a real
// `quarrow --headless` on stores seeded through the program's own commands:
// 1. the active tab's newest message painted over 100,000 messages in 10 tabs, against the same
//    over 1,000 messages (goal: at most 1.5 times), with the page's heap (at most 20 MB) and
//    Quarrow's peak resident memory (at most 100 MB) over the 100,000, and its resident memory after
//    20 page loads against after the first (goal: at most 1.1 times);
// 2. a usage-statistics refresh over 20,000 CLI sessions in the page, against the command alone
//    through the program's dispatcher (`quarrow-invoke --session`) (goal: at most 2 times). The
//    goal is read in a Chromium no DevTools client watches (bareChromium.mjs); the same refresh
//    under Playwright is printed beside it.
//
//   node bench/scale/run.mjs [paint|usage]

import { chromium } from 'playwright-core';
import chromiumArgs from '../../e2e/chromium-args.json' with { type: 'json' };
import {
  CHROMIUM,
  commandAlone,
  entered,
  makeInstall,
  median,
  startQuarrow,
  verdict,
} from '../quarrowInstall.mjs';
import { launchBare } from './bareChromium.mjs';
import { appendRequest, cliSessions, tabMessages, workbench } from './fixtures.mjs';

const RUNS = 5;
const LOADS = 20;
const TABS = 10;
const ACTIVE = 'tab-4';
const only = process.argv[2];

const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;

/** `total` messages in TABS tabs, through the page's own commands; answers the newest message of the active tab. */
function seedMessages(install, total) {
  const tabs = Array.from({ length: TABS }, (_, i) => `tab-${i}`);
  let newest = '';
  let bytes = 0;
  tabs.forEach((tab, i) => {
    const messages = tabMessages(tab, total / TABS, i + 1);
    for (const m of messages) bytes += m.content.length + (m.rawContent?.length ?? 0);
    install.invoke('append_chat_messages', appendRequest(install.project, tab, messages));
    if (tab === ACTIVE) newest = messages.at(-1).id;
  });
  install.invoke('save_terminal_state', workbench(install.project, tabs, ACTIVE));
  return { newest, bytes };
}

/** Milliseconds from navigation to the frame that shows `messageId`, and the page's heap after a collection. */
async function paintOnce(browser, quarrow, messageId) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  // Entered before the clock starts: the second start that prints the address is no part of the paint.
  const address = await entered(quarrow, '/terminal');
  const page = await context.newPage();
  // Watched from inside the page: the frame after the message enters the document.
  await page.addInitScript((id) => {
    const observer = new MutationObserver(() => {
      if (!document.querySelector(`[data-chat-message-id="${id}"]`)) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => (window.__paintedAt = performance.now()), 0));
    });
    document.addEventListener('DOMContentLoaded', () =>
      observer.observe(document.body, { childList: true, subtree: true }),
    );
  }, messageId);
  await page.goto(address);
  await page.waitForFunction(() => window.__paintedAt, null, { timeout: 120000 });
  const paintMs = await page.evaluate(() => window.__paintedAt);
  // What start-up still loads (settings, git panel) settles before the heap is read.
  await page.waitForTimeout(1500);
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await context.close();
  return { paintMs, heap: usedSize };
}

/** A seeded install with its program running. */
async function openInstall(browser, total) {
  const install = makeInstall(`paint-${total}`);
  const seeded = seedMessages(install, total);
  const quarrow = await startQuarrow(install);
  return {
    seeded,
    quarrow,
    paint: () => paintOnce(browser, quarrow, seeded.newest),
    close: async () => {
      await quarrow.stop();
      install.remove();
    },
  };
}

/**
 * Quarrow's resident memory once it has let a closed page go: the socket's end reaches it a
 * moment after the page closes, and read at once the memory still holds that page. Read
 * until it has not fallen for 2 s (at most 20 s).
 */
async function settledRss(quarrow) {
  const until = Date.now() + 20000;
  let low = quarrow.rss();
  let lowSince = Date.now();
  while (Date.now() - lowSince < 2000 && Date.now() < until) {
    await new Promise((r) => setTimeout(r, 250));
    const now = quarrow.rss();
    if (now < low) [low, lowSince] = [now, Date.now()];
  }
  return low;
}

async function paint(browser) {
  const small = await openInstall(browser, 1000);
  const large = await openInstall(browser, 100000);
  try {
    // Warmed once each, then measured by turns, so both see the same load of the machine.
    await small.paint();
    await large.paint();
    const afterFirst = await settledRss(large.quarrow);
    const runs = { small: [], large: [] };
    for (let i = 0; i < RUNS; i += 1) {
      runs.small.push(await small.paint());
      runs.large.push(await large.paint());
    }
    const at = (list, key) => median(list.map((r) => r[key]));
    const ratio = at(runs.large, 'paintMs') / at(runs.small, 'paintMs');
    const heap = at(runs.large, 'heap');
    const rss = large.quarrow.peakRss();
    // The loads up to 20: a page that went keeps nothing.
    for (let load = RUNS + 1; load < LOADS; load += 1) await large.paint();
    const afterLoads = await settledRss(large.quarrow);
    console.log(
      `active tab painted: 100,000 messages in 10 tabs ${at(runs.large, 'paintMs').toFixed(0)} ms, 1,000 messages ${at(runs.small, 'paintMs').toFixed(0)} ms, ratio ${ratio.toFixed(3)} (goal <= 1.5) ${verdict(ratio <= 1.5)}`,
    );
    console.log(
      `page heap over 100,000 messages ${mb(heap)} (1,000: ${mb(at(runs.small, 'heap'))}) (goal <= 20 MB) ${verdict(heap <= 20e6)}`,
    );
    console.log(
      `Quarrow peak resident memory over 100,000 messages ${mb(rss)} (1,000: ${mb(small.quarrow.peakRss())}) (goal <= 100 MB) ${verdict(rss <= 100e6)}`,
    );
    console.log(
      `Quarrow resident memory after ${LOADS} page loads over 100,000 messages ${mb(afterLoads)}, after the first ${mb(afterFirst)}, ratio ${(afterLoads / afterFirst).toFixed(3)} (goal <= 1.1) ${verdict(afterLoads <= 1.1 * afterFirst)}`,
    );
    console.log(
      `message text stored: ${mb(large.seeded.bytes)} over 100,000, ${mb(small.seeded.bytes)} over 1,000`,
    );
  } finally {
    await small.close();
    await large.close();
  }
}

// The request the page makes for scope and range "all".
const USAGE_ARGS = { scope: 'all', provider: 'all', dateRange: 'all', workspacePath: null, viewFields: true };

/** One refresh in `page`: from the click to the frame after the list shows again. */
async function refreshOnce(page) {
  return page.evaluate(
    () =>
      new Promise((resolveMs, reject) => {
        const button = document.querySelector('button[aria-label="刷新使用统计"]');
        const started = performance.now();
        button.click();
        const deadline = started + 120000;
        const poll = () => {
          if (!button.disabled && document.querySelector('[data-usage-session]'))
            requestAnimationFrame(() => setTimeout(() => resolveMs(performance.now() - started), 0));
          else if (performance.now() > deadline) reject(new Error('the refresh did not end'));
          else requestAnimationFrame(poll);
        };
        requestAnimationFrame(poll);
      }),
  );
}

/** In the page: the usage section over every project and all time, its session list shown. */
function showAllSessions() {
  const steps = [
    () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '全部项目'),
    () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '全部'),
    () => [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.trim() === '会话'),
  ];
  const deadline = performance.now() + 120000;
  return new Promise((resolve, reject) => {
    const next = () => {
      if (performance.now() > deadline) return reject(new Error('the usage section did not open'));
      if (steps.length === 0) {
        if (document.querySelector('[data-usage-session]')) return resolve(true);
      } else {
        const control = steps[0]();
        if (control) {
          control.click();
          steps.shift();
        }
      }
      setTimeout(next, 20);
    };
    next();
  });
}

async function usage(browser) {
  const install = makeInstall('usage');
  let alone = null;
  let bare = null;
  try {
    const bytes = cliSessions(install.home, 20000);
    // The command alone first: its session holds the data folder, which
    // quarrow cannot open while it is held, so the session ends before quarrow starts.
    alone = commandAlone(install, 'local_usage_statistics', USAGE_ARGS);
    const sessions = (await alone.once()).result.sessions.length;
    const times = { alone: [], plain: [], driven: [] };
    for (let i = 0; i < RUNS; i += 1) times.alone.push((await alone.once()).ms);
    await alone.close();
    alone = null;
    const quarrow = await startQuarrow(install);
    try {
      const section = '/settings?section=usage';
      const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
      const driven = await context.newPage();
      await driven.goto(await entered(quarrow, section));
      await driven.evaluate(showAllSessions);
      // The same page in a Chromium no DevTools client watches, as a user's browser or window is.
      bare = await launchBare(CHROMIUM, [...chromiumArgs, '--window-size=1280,900']);
      const plain = await bare.newPage(await entered(quarrow, section));
      await plain.waitFor(() => document.querySelector('button[aria-label="刷新使用统计"]') !== null);
      await plain.evaluate(showAllSessions);
      // Both pages warmed once, then measured by turns, so they see the same load of the machine.
      await refreshOnce(plain);
      await refreshOnce(driven);
      for (let i = 0; i < RUNS; i += 1) {
        times.plain.push(await refreshOnce(plain));
        times.driven.push(await refreshOnce(driven));
      }
      const shown = await driven.getByRole('heading', { name: /会话列表/ }).textContent();
      await context.close();
      const peer = median(times.alone);
      const ours = median(times.plain);
      const ratio = ours / peer;
      console.log(
        `usage refresh over ${sessions} sessions (${mb(bytes)} of logs, ${shown}): in the page ${ours.toFixed(0)} ms, the command alone ${peer.toFixed(0)} ms, ratio ${ratio.toFixed(3)} (goal <= 2) ${verdict(ratio <= 2)}`,
      );
      const underPlaywright = median(times.driven);
      console.log(
        `  the same page under Playwright, whose Network domain copies every WebSocket frame to DevTools: ${underPlaywright.toFixed(0)} ms, ratio ${(underPlaywright / peer).toFixed(3)}`,
      );
    } finally {
      await quarrow.stop();
    }
  } finally {
    await alone?.close();
    await bare?.close();
    install.remove();
  }
}

const browser = await chromium.launch({
  executablePath: CHROMIUM,
  headless: true,
  args: chromiumArgs,
});
try {
  if (only !== 'usage') await paint(browser);
  if (only !== 'paint') await usage(browser);
} finally {
  await browser.close();
}
