// A reply streamed through the page at 1 KB and at 100 KB, in the same run: Debian's Chromium
// sends each prompt from the workbench of a real `quarrow --headless` whose store holds 10,000
// messages, the real Claude CLI (app/tests/peers) answers from the loopback fake model server, and
// the page shows the reply as it streams while the program records it. Each reply starts with one
// piece of 1 KB or 100 KB, then streams a line of 100 characters every 250 ms, the recorder's
// pace, so each of its progress writes adds about one line. Between the page showing the first and
// the 21st of those lines, the page's main-thread time is read from Chromium (TaskDuration, less
// what it spends idle in as long) and the program's own cost from /proc: its processor time
// (utime + stime), the bytes it wrote (write_bytes of /proc/PID/io) and the bytes it handed to
// write calls (wchar, its socket to the page included). Replies of the two sizes take turns; each
// figure is the sum over the rounds of one size. Goal: at 100 KB at most 2 times the cost at 1 KB.
//
//   node bench/stream/run.mjs

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import chromiumArgs from '../../e2e/chromium-args.json' with { type: 'json' };
import fakeModelsEnv from '../../e2e/fake-models-env.json' with { type: 'json' };
import { CHROMIUM, entered, makeInstall, startQuarrow, verdict } from '../quarrowInstall.mjs';
import { appendRequest, tabMessages, workbench } from '../scale/fixtures.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const peersBin = join(repo, 'app/tests/peers/node_modules/.bin');
const ROUNDS = 5;
const SLOW_LINES = 24;
const WINDOW = 20; // lines between the two readings
const TAB = 'tab-0';

const line = (label, n) => {
  const text = `${label} ${String(n).padStart(4, '0')} of the reply, with a few words of the answer in it`;
  return `${text}${'.'.repeat(99 - text.length)}\n`;
};
// The reply of a size: its first piece, then the slow lines.
const reply = (kb) => ({
  deltas: [
    Array.from({ length: kb * 10 }, (_, i) => line('Fast line', i)).join(''),
    ...Array.from({ length: SLOW_LINES }, (_, i) => line('Slow line', i + 1)),
  ],
  delta_interval_ms: 250,
});

// What the program has spent so far: processor milliseconds and bytes.
function spent(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[11]) + Number(fields[12]);
  const io = Object.fromEntries(
    readFileSync(`/proc/${pid}/io`, 'utf8')
      .trim()
      .split('\n')
      .map((l) => l.split(': '))
      .map(([k, v]) => [k, Number(v)]),
  );
  return { cpuMs: (ticks * 1000) / 100, writeBytes: io.write_bytes, wchar: io.wchar };
}
const minus = (a, b) => ({
  pageMs: a.pageMs - b.pageMs,
  cpuMs: a.cpuMs - b.cpuMs,
  writeBytes: a.writeBytes - b.writeBytes,
  wchar: a.wchar - b.wchar,
});
const plus = (a, b) => ({
  pageMs: a.pageMs + b.pageMs,
  cpuMs: a.cpuMs + b.cpuMs,
  writeBytes: a.writeBytes + b.writeBytes,
  wchar: a.wchar + b.wchar,
});

function streamingReplies(db) {
  const script =
    'import sqlite3, sys\n' +
    'db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)\n' +
    'print(db.execute("SELECT COUNT(*) FROM chat_messages WHERE is_streaming = 1").fetchone()[0])\n';
  return Number(execFileSync('python3', ['-c', script, db], { encoding: 'utf8' }).trim());
}

async function startFakeModels(dir, script) {
  const path = join(dir, 'script.json');
  writeFileSync(path, JSON.stringify(script));
  const child = spawn(
    'python3',
    [join(repo, 'app/tests/peers/fake_models.py'), '--script', path, '--exit-on-stdin-eof'],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const port = await new Promise((r) => createInterface({ input: child.stdout }).once('line', r));
  return { port: Number(port.trim()), stop: () => child.stdin.end() };
}

if (!existsSync(join(peersBin, 'claude'))) throw new Error(`No CLIs in ${peersBin}; run scripts/setup.`);
const install = makeInstall('stream');
const fake = await startFakeModels(join(install.home, '..'), {
  rules: [
    { match: { stream: true, body_contains: 'small reply' }, reply: reply(1) },
    { match: { stream: true, body_contains: 'large reply' }, reply: reply(100) },
  ],
  default: { text: 'ok' },
});
const drop = fakeModelsEnv.drop.map(({ pattern, flags }) => new RegExp(pattern, flags));
for (const name of Object.keys(install.env)) if (drop.some((d) => d.test(name))) delete install.env[name];
install.env.PATH = `${peersBin}:${process.env.PATH ?? ''}`;
for (const [name, value] of Object.entries(fakeModelsEnv.set))
  install.env[name] = value.replace('{url}', `http://127.0.0.1:${fake.port}`);

const tabs = Array.from({ length: 10 }, (_, i) => `tab-${i}`);
tabs.forEach((tab, i) =>
  install.invoke('append_chat_messages', appendRequest(install.project, tab, tabMessages(tab, 1000, i + 1))),
);
const state = workbench(install.project, tabs, TAB);
for (const tab of state.state.terminalTabs) tab.selectedCli = 'claude';
install.invoke('save_terminal_state', state);

const quarrow = await startQuarrow(install);
let browser = null;
try {
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: chromiumArgs });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  // The page's main-thread time so far (TaskDuration), in milliseconds.
  const mainMs = async () =>
    1000 * (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  await page.goto(await entered(quarrow, '/'));
  const box = page.getByRole('combobox', { name: '输入提示词' });
  await box.waitFor({ timeout: 60000 });
  // What the page spends idle, over 5 s before the first prompt, is taken off each window.
  const idleFrom = { ms: await mainMs(), at: performance.now() };
  await new Promise((r) => setTimeout(r, 5000));
  const idlePerMs = ((await mainMs()) - idleFrom.ms) / (performance.now() - idleFrom.at);
  const pageMs = async () => (await mainMs()) - idlePerMs * performance.now();
  // The page shows `text` in the newest message.
  const shows = (text) =>
    page.waitForFunction(
      (t) =>
        [...document.querySelectorAll('[data-chat-message-id]')].at(-1)?.textContent?.includes(t) ?? false,
      text,
      { polling: 50, timeout: 180000 },
    );
  const db = join(install.data, 'terminal-state.db');
  const ended = async () => {
    const deadline = Date.now() + 180000;
    while (streamingReplies(db) !== 0)
      if (Date.now() > deadline) throw new Error('the reply never ended');
      else await new Promise((r) => setTimeout(r, 200));
  };

  const none = { pageMs: 0, cpuMs: 0, writeBytes: 0, wchar: 0 };
  const total = { 1: none, 100: none };
  // A first round of each size warms up.
  for (let round = 0; round <= ROUNDS; round += 1)
    for (const kb of round % 2 ? [1, 100] : [100, 1]) {
      await box.fill(`Give the ${kb === 1 ? 'small' : 'large'} reply, round ${round}`);
      await box.press('Enter');
      await shows(line('Slow line', 1).slice(0, 40));
      const from = { ...spent(quarrow.pid), pageMs: await pageMs() };
      await shows(line('Slow line', 1 + WINDOW).slice(0, 40));
      const to = { ...spent(quarrow.pid), pageMs: await pageMs() };
      await ended();
      if (round > 0) total[kb] = plus(total[kb], minus(to, from));
    }

  const per = (kb, key) => total[kb][key] / (ROUNDS * WINDOW);
  const ratio = (key) => per(100, key) / Math.max(per(1, key), 1e-9);
  const ok = ['pageMs', 'cpuMs', 'writeBytes', 'wchar'].every((k) => ratio(k) <= 2);
  console.log(
    `stream update through the page at 100 KB / at 1 KB: the page's main thread ${ratio('pageMs').toFixed(3)} (${per(100, 'pageMs').toFixed(2)} ms / ${per(1, 'pageMs').toFixed(2)} ms an update), ` +
      `the program's processor time ${ratio('cpuMs').toFixed(3)} (${per(100, 'cpuMs').toFixed(2)} ms / ${per(1, 'cpuMs').toFixed(2)} ms an update), ` +
      `write_bytes ${ratio('writeBytes').toFixed(3)} (${per(100, 'writeBytes').toFixed(0)} B / ${per(1, 'writeBytes').toFixed(0)} B), ` +
      `wchar ${ratio('wchar').toFixed(3)} (${per(100, 'wchar').toFixed(0)} B / ${per(1, 'wchar').toFixed(0)} B); ` +
      `sums of ${ROUNDS} rounds of ${WINDOW} lines, the page's idle ${(idlePerMs * 250).toFixed(2)} ms a 250 ms taken off (goal <= 2) ${verdict(ok)}`,
  );
} finally {
  await browser?.close();
  await quarrow.stop();
  fake.stop();
  install.remove();
}
