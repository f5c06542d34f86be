// Two pages on one Quarrow (Chromium against a real `quarrow --headless`, the real Claude CLI against
// the loopback fake model server): a tab page A makes and runs a prompt in reaches page B, opened
// earlier, without a reload, and survives B's click on another tab and B's own prompt, in the
// store and on both pages.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { PersistedTerminalState } from '../src/lib/bridge/contract.gen';
import { Quarrow, invoke, shownWorkbench } from './harness';
import { startFakeModels, useFakeModels, type FakeModels } from './peers';
import { seedTerminalState } from './seed';

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });
const reply = (page: Page) => page.locator('[data-chat-message-id]').last();
const row = (page: Page, tabId: string) => page.locator(`[data-tab-row="${tabId}"]`);
const shownTab = async (page: Page) =>
  (await page.locator('[data-route-frame="terminal"]').getAttribute('data-tab-id')) ?? '';

async function ask(page: Page, prompt: string) {
  await box(page).fill(prompt);
  await box(page).press('Enter');
  await reply(page).getByText('exit 0').waitFor({ timeout: 90000 });
}

describe('a tab made in one page while an older page is open', () => {
  let q: Quarrow;
  let fake: FakeModels | undefined;

  beforeAll(async () => {
    q = new Quarrow();
    fake = await startFakeModels(q.root, { default: { text: 'Done here.' } });
    useFakeModels(q, fake.port);
    const root = join(q.root, 'demo');
    mkdirSync(root);
    await seedTerminalState(
      q,
      [{ id: 'ws-demo', name: 'demo', rootPath: root }],
      [
        { id: 'tab-1', title: 'one', workspaceId: 'ws-demo', selectedCli: 'claude' },
        { id: 'tab-2', title: 'two', workspaceId: 'ws-demo', selectedCli: 'claude' },
      ],
    );
    await q.start();
  });

  afterAll(async () => {
    await q?.stop();
    fake?.stop();
  });

  it(
    'reaches the older page at once and outlives its click and its prompt',
    { timeout: 240000 },
    async () => {
      const older = await q.open();
      await shownWorkbench(older.page);
      const a = await q.open();
      await shownWorkbench(a.page);

      await a.page.getByRole('button', { name: '克隆当前工作区' }).click();
      await expect.poll(() => shownTab(a.page)).not.toBe('tab-1');
      const made = await shownTab(a.page);
      await ask(a.page, 'Work in the new tab');

      // The older page shows it without a reload, then clicks another tab and asks there.
      await row(older.page, made).waitFor({ timeout: 20000 });
      await row(older.page, 'tab-2').locator('button').first().click();
      await expect.poll(() => shownTab(older.page)).toBe('tab-2');
      await ask(older.page, 'Work in tab two');

      // The older page's saves have reached the store: its active tab is stored.
      await expect
        .poll(
          async () =>
            (await invoke<PersistedTerminalState>(a.page, 'load_terminal_state')).activeTerminalTabId,
          {
            timeout: 30000,
          },
        )
        .toBe('tab-2');
      const storedState = await invoke<PersistedTerminalState>(a.page, 'load_terminal_state');
      expect(storedState.terminalTabs.map((t) => t.id)).toContain(made);
      expect(storedState.chatSessions[made]?.messages.some((m) => m.content === 'Done here.')).toBe(true);
      await row(a.page, made).waitFor();
      await row(older.page, made).waitFor();

      await a.page.reload();
      await shownWorkbench(a.page);
      await row(a.page, made).locator('button').first().click();
      await a.page.getByText('Work in the new tab').first().waitFor({ timeout: 20000 });
      expect(a.pageErrors).toEqual([]);
      expect(older.pageErrors).toEqual([]);
    },
  );
});
