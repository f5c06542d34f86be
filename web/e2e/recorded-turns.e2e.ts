// What a turn runs, it records: a page closed while a real CLI streams its reply (Chromium against a
// real `quarrow --headless` and the loopback fake model server), and opened again once the turn
// ended, shows the CLI's whole reply, exit 0 and no warning. No page is open when the turn ends:
// the end is awaited in the store itself.

import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, shownWorkbench } from './harness';
import { quarrowWithOneTab } from './oneTab';

const LINES = Array.from({ length: 24 }, (_, i) => `第${String(i + 1).padStart(2, '0')}行：数据流 `);
const WHOLE = LINES.join('').trim();
const WARNINGS = [
  'Streaming stopped before completion. This response may be partial.',
  'Response interrupted before completion. You can retry this prompt.',
  'EXIT 1',
];

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });
const reply = (page: Page) => page.locator('[data-chat-message-id]').last();
const replyText = async (page: Page) =>
  ((await reply(page).locator('[data-chat-searchable-content]').textContent()) ?? '')
    .replace(/\s+/g, ' ')
    .trim();

/** How many replies the store still holds as streaming, read beside the program as any reader would. */
function streamingReplies(q: Quarrow): number {
  const db = join(q.env.QUARROW_DATA_DIR as string, 'terminal-state.db');
  const script =
    'import sqlite3, sys\n' +
    'db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)\n' +
    'print(db.execute("SELECT COUNT(*) FROM chat_messages WHERE is_streaming = 1").fetchone()[0])\n';
  return Number(execFileSync('python3', ['-c', script, db], { encoding: 'utf8' }).trim());
}

describe.each(['claude', 'codex', 'gemini'] as const)('a %s reply whose page closed during it', (cli) => {
  const one = quarrowWithOneTab(cli, { default: { deltas: LINES, delta_interval_ms: 700 } });

  it('is whole, exit 0 and without a warning on a page opened after its end', async () => {
    const first = await one.q.open();
    await shownWorkbench(first.page);
    await box(first.page).fill('Stream the lines');
    await box(first.page).press('Enter');
    await expect.poll(() => replyText(first.page), { timeout: 90000 }).toContain('第01行');
    // About 4 s into the reply (six lines 700 ms apart), the page goes, long before its end.
    await expect.poll(() => replyText(first.page), { timeout: 60000 }).toContain('第06行');
    expect(await replyText(first.page)).not.toContain(LINES[LINES.length - 1].trim());
    await first.context.close();

    await expect.poll(() => streamingReplies(one.q), { timeout: 90000 }).toBe(0);
    const second = await one.q.open();
    await shownWorkbench(second.page);
    await reply(second.page).getByText('exit 0').waitFor({ timeout: 30000 });
    expect(await replyText(second.page)).toBe(WHOLE);
    const shown = (await reply(second.page).textContent()) ?? '';
    for (const warning of WARNINGS) expect(shown).not.toContain(warning);
    expect(second.pageErrors).toEqual([]);
  });
});
