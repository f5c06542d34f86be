// What the benchmarks that drive the page share: a private install of Quarrow with a git project,
// its commands run through `quarrow-invoke`, and `quarrow --headless` on it.

import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const bin = resolve(here, '../../build/bin');
export const QUARROW = process.env.QUARROW_BIN ?? join(bin, 'quarrow');
export const INVOKE = process.env.QUARROW_INVOKE_BIN ?? join(bin, 'quarrow-invoke');
export const CHROMIUM = process.env.QUARROW_CHROMIUM ?? '/usr/bin/chromium';

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const verdict = (ok) => (ok ? 'MET' : 'MISSED');

/** Private HOME, XDG and data folders and a git project, removed at the end. */
export function makeInstall(name) {
  const root = mkdtempSync(join(tmpdir(), `quarrow-bench-${name}-`));
  const dirs = Object.fromEntries(['home', 'xdg', 'data', 'project'].map((d) => [d, join(root, d)]));
  for (const d of Object.values(dirs)) mkdirSync(d);
  const git = (...args) => execFileSync('git', args, { cwd: dirs.project, stdio: 'ignore' });
  git('init', '-q');
  git(
    '-c',
    'user.name=bench',
    '-c',
    'user.email=bench@localhost',
    'commit',
    '-q',
    '--allow-empty',
    '-m',
    'start',
  );
  const env = { ...process.env, HOME: dirs.home, XDG_DATA_HOME: dirs.xdg, QUARROW_DATA_DIR: dirs.data };
  return {
    ...dirs,
    env,
    invoke(cmd, args) {
      const run = spawnSync(INVOKE, [cmd, '-'], {
        env,
        cwd: dirs.project,
        input: JSON.stringify(args),
        encoding: 'utf8',
        maxBuffer: 1024 * 1024 * 1024,
      });
      if (run.status !== 0) throw new Error(`quarrow-invoke ${cmd}: ${run.stderr}`);
    },
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

/** `quarrow --headless` on the install; answers its launch address and process. */
export async function startQuarrow(install) {
  const child = spawn(QUARROW, ['--headless'], {
    env: install.env,
    cwd: install.project,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const url = await new Promise((resolveUrl, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`quarrow printed no address: ${out}`)), 60000);
    child.stdout.on('data', (data) => {
      out += data.toString();
      const match = /http:\/\/127\.[0-9.]+:\d+\/\?key=[0-9a-f]+/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[0]);
      }
    });
    child.on('exit', (code) => reject(new Error(`quarrow exited with ${code}`)));
  });
  let printedUsed = false;
  return {
    url,
    origin: new URL(url).origin,
    pid: child.pid,
    /** A launch address no page used yet: the printed one first, then one a second start prints. */
    newAddress: async () => {
      if (!printedUsed) {
        printedUsed = true;
        return url;
      }
      const second = spawnSync(QUARROW, ['--headless'], {
        env: install.env,
        cwd: install.project,
        encoding: 'utf8',
      });
      const match = /http:\/\/127\.[0-9.]+:\d+\/\?key=[0-9a-f]+/.exec(second.stdout ?? '');
      if (!match) throw new Error(`a second start printed no address: ${second.stdout}${second.stderr}`);
      return match[0];
    },
    peakRss: () =>
      Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]) * 1024,
    rss: () => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]) * 1024,
    stop: () =>
      new Promise((r) => {
        if (child.exitCode !== null) return r();
        child.once('exit', r);
        child.kill('SIGTERM');
      }),
  };
}

/**
 * `path` on the page of `quarrow` with a launch key of its own: a page's access lives in its own
 * browser's storage, so each new browser or context enters by a new address.
 */
export async function entered(quarrow, path) {
  const target = new URL(quarrow.origin + path);
  target.searchParams.set('key', new URL(await quarrow.newAddress()).searchParams.get('key'));
  return target.href;
}

/** A command alone: one dispatcher kept open, each call timed from its line in to its answer out. */
export function commandAlone(install, cmd, args, cwd = install.project) {
  const child = spawn(INVOKE, ['--session'], { env: install.env, cwd, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout, crlfDelay: Infinity })[Symbol.asyncIterator]();
  let id = 0;
  return {
    /** One call; answers its milliseconds and its result. */
    async once() {
      id += 1;
      const started = performance.now();
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      for (;;) {
        const { value, done } = await lines.next();
        if (done) throw new Error('quarrow-invoke --session ended');
        const answer = JSON.parse(value);
        if (answer.id !== id) continue;
        if (answer.error) throw new Error(answer.error);
        return { ms: performance.now() - started, result: answer.result };
      }
    },
    close() {
      child.stdin.end();
      return new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    },
  };
}
