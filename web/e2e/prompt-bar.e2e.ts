// The prompt bar in Chromium against a real `quarrow --headless`: the draft kept on the native
// tab, history recall, the refusals, and prompt templates from the stored settings.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  Quarrow,
  invoke,
  seedMessage,
  seedSession,
  seedTab,
  seedWorkspace,
  seriousAxeFindings,
  shownWorkbench,
} from './harness';

let q: Quarrow;

beforeAll(async () => {
  q = new Quarrow();
  const root = join(q.root, 'api');
  mkdirSync(root);
  const ws = { id: 'ws-api', name: 'api', rootPath: root };
  const tab = { id: 'tab-claude', title: 'claude', workspaceId: ws.id };
  q.seed('save_terminal_state', {
    state: {
      workspaces: [seedWorkspace(ws)],
      terminalTabs: [seedTab({ ...tab, selectedCli: 'claude' })],
      activeTerminalTabId: tab.id,
      chatSessions: {},
    },
  });
  q.seed('append_chat_messages', {
    request: {
      seeds: [
        seedSession(tab, ws, [
          seedMessage({ id: 'm1', role: 'user', cliId: 'claude', content: 'the first prompt' }),
          seedMessage({ id: 'm2', role: 'assistant', cliId: 'claude', content: 'a reply' }),
          seedMessage({ id: 'm3', role: 'user', cliId: 'claude', content: 'the last prompt' }),
        ]),
      ],
    },
  });
  const settings = q.seed<Record<string, unknown>>('get_settings');
  q.seed('update_settings', {
    settings: {
      ...settings,
      customPrompts: [{ id: 'p-greet', name: 'greet', content: 'Hello $NAME', scope: 'global' }],
    },
  });
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });
const feedback = (page: Page) => page.locator('[data-prompt-feedback]').textContent();

async function storedDraft(page: Page): Promise<string> {
  const state = await invoke<{ terminalTabs: { id: string; draftPrompt: string }[] }>(
    page,
    'load_terminal_state',
  );
  return state.terminalTabs.find((t) => t.id === 'tab-claude')?.draftPrompt ?? '';
}

async function submit(page: Page, text: string) {
  await box(page).fill(text);
  await box(page).press('Enter');
}

describe('prompt bar against the native side', () => {
  it('keeps the typed draft on the stored tab and recalls earlier prompts', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await box(page).click();
    await page.keyboard.type('half a thought');
    await expect.poll(() => storedDraft(page), { timeout: 10000 }).toBe('half a thought');

    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowUp');
    expect(await box(page).inputValue()).toBe('the last prompt');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowUp');
    expect(await box(page).inputValue()).toBe('the first prompt');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await box(page).inputValue()).toBe('half a thought');
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it('refuses a Codex-only goal and reports template problems without clearing the draft', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    for (const [text, shown] of [
      ['/goal fix it', '/goal 仅在选择 Codex 时可用。'],
      ['/prompts:nope', '未找到对应的提示词模板。'],
      ['/prompts:greet', 'Missing required args for /prompts:greet: NAME.'],
    ]) {
      await submit(page, text);
      await expect.poll(() => feedback(page)).toBe(shown);
      expect(await box(page).inputValue()).toBe(text);
    }
  });

  it('turns a pasted PNG into a chip and a stored draft attachment', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await box(page).click();
    await page.evaluate(() => {
      const png = Uint8Array.from(
        atob(
          'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
        ),
        (c) => c.charCodeAt(0),
      );
      const data = new DataTransfer();
      data.items.add(new File([png], 'dot.png', { type: 'image/png' }));
      document.activeElement!.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
      );
    });
    await page.getByRole('button', { name: '移除 dot.png' }).waitFor();
    expect(await page.getByRole('button', { name: '附件 1' }).count()).toBe(1);
    await expect
      .poll(
        async () => {
          const state = await invoke<{
            terminalTabs: { id: string; draftAttachments: { kind: string; fileName: string }[] }[];
          }>(page, 'load_terminal_state');
          return state.terminalTabs
            .find((t) => t.id === 'tab-claude')
            ?.draftAttachments.map((a) => [a.kind, a.fileName]);
        },
        { timeout: 10000 },
      )
      .toEqual([['image', 'dot.png']]);
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });
});
