// A prompt queued behind a real CLI's running turn (Chromium against a real `quarrow --headless` and
// the loopback fake model server) is kept by the native side: it is still queued after the page
// reloads, and runs once the turn ends, also when no page is open then.

import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { shownWorkbench, type Quarrow } from './harness';
import { quarrowWithOneTab } from './oneTab';

const LINES = Array.from({ length: 16 }, (_, i) => `第${String(i + 1).padStart(2, '0')}行：数据流 `);

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });
const queuedRow = (page: Page) => page.locator('[data-queued-message]');
const messages = (page: Page) => page.locator('[data-chat-message-id]');

/** How many finished replies the store holds with `text`, read beside the program as any reader would. */
function storedReplies(q: Quarrow, text: string): number {
  const db = join(q.env.QUARROW_DATA_DIR as string, 'terminal-state.db');
  const script =
    'import sqlite3, sys\n' +
    'db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)\n' +
    "print(db.execute(\"SELECT COUNT(*) FROM chat_messages WHERE role = 'assistant' AND is_streaming = 0 " +
    'AND instr(content, ?) > 0", (sys.argv[2],)).fetchone()[0])\n';
  return Number(execFileSync('python3', ['-c', script, db, text], { encoding: 'utf8' }).trim());
}

describe.each(['claude', 'codex', 'gemini'] as const)('a prompt queued behind a %s turn', (cli) => {
  const one = quarrowWithOneTab(cli, {
    rules: [{ match: { body_contains: 'Queued after it' }, reply: { text: 'The queued one ran.' } }],
    default: { deltas: LINES, delta_interval_ms: 350 },
  });

  it('survives a reload and runs after the turn', { timeout: 180000 }, async () => {
    const { page } = await one.q.open();
    await shownWorkbench(page);
    await box(page).fill('Stream the lines');
    await box(page).press('Enter');
    await page.getByText('第01行', { exact: false }).first().waitFor({ timeout: 90000 });
    await box(page).fill('Queued after it');
    await box(page).press('Enter');
    await queuedRow(page).waitFor({ timeout: 10000 });

    await page.reload();
    await shownWorkbench(page);
    await queuedRow(page).getByText('Queued after it').waitFor({ timeout: 10000 });

    await page.getByText('The queued one ran.').first().waitFor({ timeout: 90000 });
    await expect.poll(() => queuedRow(page).count()).toBe(0);
    const texts = await messages(page).allTextContents();
    const streamed = texts.findIndex((t) => t.includes('第16行'));
    const queued = texts.findIndex((t) => t.includes('Queued after it'));
    expect(streamed).toBeGreaterThanOrEqual(0);
    expect(queued).toBeGreaterThan(streamed);
  });
});

// A Quarrow of its own: a CLI that resumes the conversation sends the earlier prompts again.
describe.each(['claude', 'codex', 'gemini'] as const)('a prompt queued behind a %s turn', (cli) => {
  const one = quarrowWithOneTab(cli, {
    rules: [
      { match: { body_contains: 'Queued with no page' }, reply: { text: 'It ran with no page open.' } },
    ],
    default: { deltas: LINES, delta_interval_ms: 350 },
  });

  it('runs when its turn ends with every page closed', { timeout: 180000 }, async () => {
    const first = await one.q.open();
    await shownWorkbench(first.page);
    await box(first.page).fill('Stream the lines');
    await box(first.page).press('Enter');
    await first.page.getByText('第01行', { exact: false }).first().waitFor({ timeout: 90000 });
    await box(first.page).fill('Queued with no page');
    await box(first.page).press('Enter');
    await queuedRow(first.page).waitFor({ timeout: 10000 });
    await first.context.close();

    // Nothing but the native side can send it now.
    await expect.poll(() => storedReplies(one.q, 'It ran with no page open.'), { timeout: 90000 }).toBe(1);
    const second = await one.q.open();
    await shownWorkbench(second.page);
    await second.page.getByText('It ran with no page open.').first().waitFor({ timeout: 30000 });
    expect(await queuedRow(second.page).count()).toBe(0);
    const texts = await messages(second.page).allTextContents();
    expect(texts.filter((t) => t.includes('Queued with no page'))).toHaveLength(1);
    expect(storedReplies(one.q, 'It ran with no page open.')).toBe(1);
  });
});
