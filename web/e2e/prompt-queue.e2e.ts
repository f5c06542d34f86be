// A prompt queued behind a real CLI's running turn (Chromium against a real `quarrow --headless` and
// the loopback fake model server) is kept by the native side: it is still queued after the page
// reloads, and runs once the turn ends.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { shownWorkbench } from './harness';
import { quarrowWithOneTab } from './oneTab';

const LINES = Array.from({ length: 16 }, (_, i) => `第${String(i + 1).padStart(2, '0')}行：数据流 `);

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });
const queuedRow = (page: Page) => page.locator('[data-queued-message]');
const messages = (page: Page) => page.locator('[data-chat-message-id]');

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
