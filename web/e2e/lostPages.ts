// A page whose renderer died: what the run can still tell about why (the processes the kernel
// killed for memory since the context opened, what Chromium printed meanwhile, the machine's free
// memory, /dev/shm and load), printed when it happens, so a test that lost its page reruns
// (vitest.e2e.config.ts) with the reason stated, never silently.

import { closeSync, openSync, readSync, statSync, statfsSync, readFileSync } from 'node:fs';
import type { BrowserContext, Page } from 'playwright-core';
import { inject } from 'vitest';
import { getCurrentTest } from 'vitest/suite';

/** What Chromium wrote to its log from byte `from` on: the lines that say what ended a process. */
function chromiumSaid(from: number): string[] {
  const log = inject('chromiumLog');
  let size: number;
  try {
    size = statSync(log).size;
  } catch {
    return [`(no Chromium log at ${log})`];
  }
  const length = Math.min(size - from, 1 << 20);
  if (length <= 0) return ['(Chromium printed nothing since the context opened)'];
  const bytes = Buffer.alloc(length);
  const fd = openSync(log, 'r');
  try {
    readSync(fd, bytes, 0, length, size - length);
  } finally {
    closeSync(fd);
  }
  const lines = bytes.toString().split('\n');
  const telling = lines.filter((l) =>
    /crash|signal|fatal|oom|out of memory|heap|killed|terminat|exit|shm|ERROR:/i.test(l),
  );
  return (telling.length > 0 ? telling : lines).slice(-25);
}

/** How many processes the kernel has killed for want of memory since the machine started. */
function oomKills(): number {
  return Number(/^oom_kill (\d+)$/m.exec(readFileSync('/proc/vmstat', 'utf8'))?.[1] ?? 0);
}

function machine(): string {
  const meminfo = readFileSync('/proc/meminfo', 'utf8');
  const kib = (key: string) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(meminfo)?.[1] ?? 0);
  const shm = statfsSync('/dev/shm');
  const mib = (n: number) => `${Math.round(n / 1024)} MiB`;
  return (
    `memory available ${mib(kib('MemAvailable'))} of ${mib(kib('MemTotal'))}, ` +
    `/dev/shm free ${mib((shm.bavail * shm.bsize) / 1024)} of ${mib((shm.blocks * shm.bsize) / 1024)}, ` +
    `load ${readFileSync('/proc/loadavg', 'utf8').trim()}`
  );
}

/** What was printed for each page lost in this test file, in order. */
export const lostPages: string[] = [];

/** Watches every page of `context`; a crash prints its reason at once. */
export function watchLostPages(context: BrowserContext): void {
  const killsBefore = oomKills();
  let from = 0;
  try {
    from = statSync(inject('chromiumLog')).size;
  } catch {
    // No log yet: everything Chromium prints counts.
  }
  const test = getCurrentTest()?.name ?? '(outside a test)';
  const watch = (page: Page) =>
    page.on('crash', () => {
      const said = chromiumSaid(from);
      const kills = oomKills() - killsBefore;
      const why =
        kills > 0
          ? `the kernel killed ${kills} process(es) for want of memory meanwhile`
          : 'no process was killed for memory meanwhile';
      const told =
        `e2e: the page of "${test}" lost its renderer (Target crashed) at ${page.url()}: ${why}\n` +
        `  ${machine()}\n  Chromium printed:\n    ${said.join('\n    ')}`;
      lostPages.push(told);
      console.error(told);
    });
  context.pages().forEach(watch);
  context.on('page', watch);
}
