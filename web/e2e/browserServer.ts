// One Chromium for the whole end-to-end run: every test file connects to it and takes a new
// context per test. What Chromium prints goes to a log the harness quotes when a page crashes.

import { createWriteStream, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserServer } from 'playwright-core';
import type { TestProject } from 'vitest/node';
import chromiumArgs from './chromium-args.json' with { type: 'json' };

// The flags Debian's Chromium needs here (no sandbox as root, no traffic beyond the loopback).
export const CHROMIUM_ARGS: string[] = chromiumArgs;

declare module 'vitest' {
  export interface ProvidedContext {
    chromiumEndpoint: string;
    chromiumLog: string;
  }
}

let server: BrowserServer | undefined;
let evening: ReturnType<typeof setInterval> | undefined;

/**
 * Chromium makes each renderer the kernel's first choice when memory runs out (oom_score_adj 300),
 * so on a machine whose other work spikes in memory the run lost pages ("Target crashed") while the
 * process that took the memory lived on. Here its processes are chosen as any other of the run.
 */
function evenOomChoice(browser: number): void {
  const children = new Map<number, number[]>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(name)]);
    } catch {
      // Gone meanwhile.
    }
  }
  const pending = [...(children.get(browser) ?? [])];
  for (let pid = pending.pop(); pid !== undefined; pid = pending.pop()) {
    pending.push(...(children.get(pid) ?? []));
    try {
      if (readFileSync(`/proc/${pid}/oom_score_adj`, 'utf8').trim() !== '0')
        writeFileSync(`/proc/${pid}/oom_score_adj`, '0');
    } catch {
      // Gone meanwhile, or not ours to change.
    }
  }
}

export async function setup(project: TestProject): Promise<void> {
  const log = join(mkdtempSync(join(tmpdir(), 'quarrow-e2e-chromium-')), 'chromium.log');
  server = await chromium.launchServer({
    executablePath: process.env.QUARROW_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // Its renderers' own last words (a fatal error, a signal) land on its standard error.
    args: [...CHROMIUM_ARGS, '--enable-logging=stderr'],
  });
  const out = createWriteStream(log);
  server.process().stderr?.on('data', (data: Buffer) => out.write(data));
  server.process().stdout?.on('data', (data: Buffer) => out.write(data));
  const pid = server.process().pid;
  if (pid !== undefined) evening = setInterval(() => evenOomChoice(pid), 2000);
  project.provide('chromiumEndpoint', server.wsEndpoint());
  project.provide('chromiumLog', log);
  process.stderr.write(`e2e: Chromium ${server.process().pid} logs to ${log}\n`);
}

export async function teardown(): Promise<void> {
  clearInterval(evening);
  await server?.close();
}
