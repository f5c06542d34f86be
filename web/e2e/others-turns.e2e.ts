// Every page shows a running turn as running, whoever started it and whenever the page opened
// (Chromium against a real `quarrow --headless`, the real CLIs against the loopback fake model
// server): page A shows page B's turn with its Stop and queues its own prompt behind it; a running
// reply in a background tab of 200 messages has no failure mark after a reload; a Claude approval
// waiting there still answers.

import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, shownWorkbench } from './harness';
import { quarrowWithOneTab } from './oneTab';
import { startFakeModels, useFakeModels } from './peers';
import { seedMessage, seedSession, seedTerminalState } from './seed';

const LINES = Array.from({ length: 20 }, (_, i) => `第${String(i + 1).padStart(2, '0')}行：数据流 `);
const WARNINGS = [
  'Streaming stopped before completion. This response may be partial.',
  'Response interrupted before completion. You can retry this prompt.',
  'EXIT 1',
  '已过期',
  'Error: failed to send message',
];

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });
const stop = (page: Page) => page.getByRole('button', { name: '停止生成' });
const queuedRow = (page: Page) => page.locator('[data-queued-message]');
const row = (page: Page, tabId: string) => page.locator(`[data-tab-row="${tabId}"]`);
const conversation = async (page: Page) =>
  (await page.locator('[data-chat-message-id]').allTextContents()).join('\n');

function noWarning(text: string) {
  for (const warning of WARNINGS) expect(text).not.toContain(warning);
}

describe.each(['claude', 'codex', 'gemini'] as const)('a %s turn another page started', (cli) => {
  const one = quarrowWithOneTab(cli, {
    rules: [{ match: { body_contains: 'Queued from A' }, reply: { text: 'The queued one ran.' } }],
    default: { deltas: LINES, delta_interval_ms: 350 },
  });

  it(
    'shows with its Stop on page A, which queues its own prompt behind it',
    { timeout: 180000 },
    async () => {
      const a = await one.q.open();
      await shownWorkbench(a.page);
      const b = await one.q.open();
      await shownWorkbench(b.page);
      await box(b.page).fill('Stream the lines');
      await box(b.page).press('Enter');

      await stop(a.page).waitFor({ timeout: 90000 });
      await row(a.page, 'tab-1').locator('[data-tab-running]').waitFor({ timeout: 20000 });
      await expect.poll(() => conversation(a.page), { timeout: 60000 }).toContain('第03行');
      await box(a.page).fill('Queued from A');
      await box(a.page).press('Enter');
      await queuedRow(a.page).waitFor({ timeout: 10000 });
      await queuedRow(b.page).waitFor({ timeout: 10000 });

      await a.page.getByText('The queued one ran.').first().waitFor({ timeout: 90000 });
      await b.page.getByText('The queued one ran.').first().waitFor({ timeout: 30000 });
      for (const page of [a.page, b.page]) noWarning(await conversation(page));
      expect(a.pageErrors).toEqual([]);
    },
  );
});

/** 200 messages of earlier turns in a tab, oldest first. */
function longConversation(cli: string) {
  return Array.from({ length: 100 }, (_, i) => [
    seedMessage({ id: `ask-${i}`, role: 'user', cliId: cli, content: `Earlier question ${i}` }),
    seedMessage({ id: `answer-${i}`, role: 'assistant', cliId: cli, content: `Earlier answer ${i}` }),
  ]).flat();
}

async function seedLongTab(q: Quarrow, cli: string, extra: Record<string, unknown> = {}) {
  const root = join(q.root, 'demo');
  mkdirSync(root);
  const ws = { id: 'ws-demo', name: 'demo', rootPath: root };
  const long = { id: 'tab-long', title: 'long', workspaceId: ws.id, selectedCli: cli, ...extra };
  await seedTerminalState(
    q,
    [ws],
    [long, { id: 'tab-other', title: 'other', workspaceId: ws.id, selectedCli: cli }],
  );
  await q.seed('append_chat_messages', {
    request: { seeds: [seedSession(long, ws, longConversation(cli))] },
  });
  return root;
}

describe.each(['claude', 'codex', 'gemini'] as const)(
  'a %s reply running in a background tab of 200 messages',
  (cli) => {
    let q: Quarrow;
    let stopFake = () => {};

    beforeAll(async () => {
      q = new Quarrow();
      const fake = await startFakeModels(q.root, { default: { deltas: LINES, delta_interval_ms: 350 } });
      stopFake = fake.stop;
      useFakeModels(q, fake.port);
      await seedLongTab(q, cli);
      await q.start();
    });

    afterAll(async () => {
      await q?.stop();
      stopFake();
    });

    it('has no failure mark after a reload and ends whole', { timeout: 180000 }, async () => {
      const { page } = await q.open();
      await shownWorkbench(page);
      await box(page).fill('Stream the lines');
      await box(page).press('Enter');
      await expect.poll(() => conversation(page), { timeout: 90000 }).toContain('第02行');
      await row(page, 'tab-other').locator('button').first().click();
      await page.reload();
      await shownWorkbench(page);
      await row(page, 'tab-long').locator('button').first().click();
      await stop(page).waitFor({ timeout: 20000 });
      noWarning(await conversation(page));
      await page.getByText('exit 0').last().waitFor({ timeout: 90000 });
      const text = await conversation(page);
      expect(text).toContain(LINES[LINES.length - 1].trim());
      noWarning(text);
    });
  },
);

describe('a Claude approval waiting in a background tab of 200 messages', () => {
  let q: Quarrow;
  let stopFake = () => {};
  let root = '';
  const bash = {
    name: 'Bash',
    arguments: { command: 'echo approved > made.txt', description: 'Write made.txt' },
  };

  beforeAll(async () => {
    q = new Quarrow();
    const fake = await startFakeModels(q.root, { anthropic: [{ tool_call: bash }, { text: 'Written.' }] });
    stopFake = fake.stop;
    useFakeModels(q, fake.port);
    root = await seedLongTab(q, 'claude', { permissionOverrides: { claude: 'default' } });
    await q.start();
  });

  afterAll(async () => {
    await q?.stop();
    stopFake();
  });

  it('still answers after a reload', { timeout: 180000 }, async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await box(page).fill('Write made.txt');
    await box(page).press('Enter');
    const yes = page.getByRole('button', { name: 'Yes', exact: true });
    await yes.waitFor({ timeout: 90000 });
    await row(page, 'tab-other').locator('button').first().click();
    await page.reload();
    await shownWorkbench(page);
    await row(page, 'tab-long').locator('button').first().click();
    await yes.waitFor({ timeout: 20000 });
    await stop(page).waitFor({ timeout: 2000 });
    noWarning(await conversation(page));
    await yes.click();
    await page.getByText('Written.').first().waitFor({ timeout: 90000 });
    expect(readFileSync(join(root, 'made.txt'), 'utf8').trim()).toBe('approved');
    noWarning(await conversation(page));
  });
});
