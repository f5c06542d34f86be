// Builds the benchmark page, serves it on the loopback and measures it in Debian's Chromium: the
// conversation view's first paint of the newest of 5,000 messages against the same Chromium
// painting those messages as static HTML, and the per-chunk update time of a streamed reply.

import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import chromiumArgs from '../../e2e/chromium-args.json' with { type: 'json' };

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const out = resolve(web, '../build/bench-conversation');
const RUNS = 5;

execFileSync('npx', ['vite', 'build', '--logLevel', 'warn', '-c', join(here, 'vite.config.ts')], {
  cwd: web,
  stdio: 'inherit',
});

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};
const server = createServer((req, res) => {
  const path = join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!path.startsWith(out) || !existsSync(path) || path === out) {
    res.statusCode = 404;
    res.end();
    return;
  }
  res.setHeader('Content-Type', types[extname(path)] ?? 'application/octet-stream');
  createReadStream(path).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/index.html`;

const browser = await chromium.launch({
  executablePath: process.env.QUARROW_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: chromiumArgs,
});

async function measure(mode) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(`${base}?mode=${mode}`);
  const handle = await page.waitForFunction(() => window.__benchResult, null, { timeout: 120000 });
  const result = await handle.jsonValue();
  await page.close();
  if (result.error) throw new Error(result.message);
  return result;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

try {
  const staticPaint = [];
  const appPaint = [];
  const chunks = [];
  let rendered = 0;
  for (let i = 0; i < RUNS; i += 1) {
    staticPaint.push((await measure('static')).firstPaintMs);
    const app = await measure('app');
    appPaint.push(app.firstPaintMs);
    chunks.push(...app.chunkMs);
    rendered = app.rendered;
  }
  const ours = median(appPaint);
  const peer = median(staticPaint);
  const ratio = ours / peer;
  console.log(
    `conversation first paint, 5,000 messages: ChatConversation ${ours.toFixed(1)} ms, static HTML in the same Chromium ${peer.toFixed(1)} ms, ratio ${ratio.toFixed(3)} (goal <= 0.5) ${ratio <= 0.5 ? 'MET' : 'MISSED'}`,
  );
  console.log(
    `streamed reply, 500 chunks with all 5,000 messages in the window (${rendered} rows mounted): median ${median(chunks).toFixed(2)} ms, p95 ${p95(chunks).toFixed(2)} ms per chunk (goal p95 <= 16 ms) ${p95(chunks) <= 16 ? 'MET' : 'MISSED'}`,
  );
} finally {
  await browser.close();
  server.close();
}
