// A reply whose data folder fills while it streams: Chromium against a real `quarrow --headless` in a
// mount namespace of its own whose data folder is a 16 MB tmpfs, the real Codex behind the loopback
// fake model server. The page says so at once with the store's reason and keeps the text on screen;
// once there is room again the stored reply is whole (a reload shows it).

import { execFileSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, rmSync, unlinkSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { shownWorkbench } from './harness';
import { quarrowWithOneTab } from './oneTab';

const SMALL_DISK = [
  'unshare',
  '--user',
  '--map-current-user',
  '--mount',
  '/bin/sh',
  '-c',
  'd="$QUARROW_DATA_DIR"; mkdir -p "$d" && s=$(mktemp -d) && cp -a "$d/." "$s/" && ' +
    'mount -t tmpfs -o size=16m,mode=0700 tmpfs "$d" && cp -a "$s/." "$d/" && rm -rf "$s" && ' +
    'exec "$0" "$@"',
];

/** Whether this machine lets a user make a mount namespace with a tmpfs of its own. */
function smallDisksWork(): boolean {
  const probe = mkdtempSync(join(tmpdir(), 'quarrow-mount-probe-'));
  try {
    execFileSync(
      'unshare',
      ['--user', '--map-current-user', '--mount', '/bin/sh', '-c', 'mount -t tmpfs tmpfs "$0"', probe],
      { stdio: 'ignore' },
    );
    return true;
  } catch {
    return false;
  } finally {
    rmSync(probe, { recursive: true, force: true });
  }
}

// Lines long enough that each progress write needs new pages of the store.
const LINES = Array.from({ length: 8 }, (_, i) => `第0${i + 1}行：${'数据流'.repeat(2000)}\n`);

/** Fills the disk the program's data folder is on, as the program sees it. */
function fillDisk(pid: number, dataDir: string): string {
  const path = `/proc/${pid}/root${dataDir}/filler`;
  const fd = openSync(path, 'w', 0o600);
  try {
    const block = Buffer.alloc(1 << 16, 'f');
    for (;;) writeSync(fd, block);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'ENOSPC') throw error;
  }
  // What is left below a block goes too, so no page of the store fits.
  try {
    const small = Buffer.alloc(512, 'f');
    for (;;) writeSync(fd, small);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'ENOSPC') throw error;
  } finally {
    closeSync(fd);
  }
  return path;
}

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });
const replyText = async (page: Page) =>
  (await page
    .locator('[data-chat-message-id]')
    .last()
    .locator('[data-chat-searchable-content]')
    .textContent()) ?? '';

describe.skipIf(!smallDisksWork())('a reply whose data disk fills while it streams', () => {
  const one = quarrowWithOneTab(
    'codex',
    { default: { deltas: LINES, delta_interval_ms: 1000 } },
    { wrapper: SMALL_DISK },
  );

  it('is said at once, stays on screen and is stored whole once there is room', async () => {
    const q = one.q;
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await box(page).fill('Stream the long lines');
    await box(page).press('Enter');
    await expect.poll(() => replyText(page), { timeout: 90000 }).toContain('第01行');

    const filler = fillDisk(q.pid as number, q.env.QUARROW_DATA_DIR as string);
    const refusal = page.getByText(/Chat persistence failed: .*full/);
    await refusal.first().waitFor({ timeout: 60000 });
    expect(await replyText(page)).toContain('第01行');

    unlinkSync(filler);
    await expect.poll(() => replyText(page), { timeout: 90000 }).toContain('第08行');
    await page.getByText('exit 0').first().waitFor({ timeout: 60000 });
    await expect.poll(() => refusal.count(), { timeout: 60000 }).toBe(0);

    await page.reload();
    await page.waitForFunction(() => window.__QUARROW_SHELL__ !== undefined);
    await shownWorkbench(page);
    await expect
      .poll(async () => (await replyText(page)).replace(/\s+/g, ''), { timeout: 30000 })
      .toBe(LINES.join('').replace(/\s+/g, ''));
    expect(pageErrors).toEqual([]);
  });
});
