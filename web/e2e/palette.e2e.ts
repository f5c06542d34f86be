// The command palette, the pickers, the footer menus and the review dialog in Chromium against a
// real `quarrow --headless`, driven from the keyboard only; each choice is read back from the
// native store.

import { existsSync, mkdirSync, mkdtempSync, symlinkSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, invoke, seriousAxeFindings, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

const peersBin = resolve(dirname(fileURLToPath(import.meta.url)), '../../app/tests/peers/node_modules/.bin');
const TAB = 'tab-codex';

let q: Quarrow;

beforeAll(async () => {
  q = new Quarrow();
  // Only Claude is on the program's PATH, so it is the one CLI detected as installed.
  const bin = mkdtempSync(join(q.root, 'bin-'));
  if (!existsSync(join(peersBin, 'claude')))
    throw new Error(`No Claude CLI in ${peersBin}; run scripts/setup.`);
  symlinkSync(join(peersBin, 'claude'), join(bin, 'claude'));
  q.env.PATH = `${bin}:${process.env.PATH ?? ''}`;
  const root = join(q.root, 'svc');
  mkdirSync(root);
  await seedTerminalState(
    q,
    [{ id: 'ws-svc', name: 'svc', rootPath: root }],
    [{ id: TAB, title: 'codex', workspaceId: 'ws-svc', selectedCli: 'codex' }],
  );
  const settings = await q.seed<Record<string, unknown>>('get_settings');
  await q.seed('update_settings', {
    settings: {
      ...settings,
      customAgents: [{ id: 'agent-reviewer', name: 'Reviewer', prompt: 'Review carefully.', icon: null }],
      customPrompts: [{ id: 'p-greet', name: 'greet', content: 'Hello $NAME', scope: 'global' }],
    },
  });
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

interface StoredTab {
  id: string;
  selectedCli: string;
  planMode: boolean;
  effortLevel: string | null;
  selectedAgent: { name: string } | null;
}

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });

async function storedTab(page: Page): Promise<StoredTab | undefined> {
  const state = await invoke<{ terminalTabs: StoredTab[] }>(page, 'load_terminal_state');
  return state.terminalTabs.find((t) => t.id === TAB);
}

async function storedNotes(page: Page): Promise<string[]> {
  const session = await invoke<{ messages: { role: string; content: string }[] } | null>(
    page,
    'load_terminal_session',
    { terminalTabId: TAB },
  );
  return (session?.messages ?? []).filter((m) => m.role === 'system').map((m) => m.content);
}

/** Tabs from the text box to the footer button with this name, then opens it with Enter. */
async function openFooterMenu(page: Page, name: string) {
  await box(page).focus();
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');
    if (focused === name || focused.startsWith(name)) {
      await page.keyboard.press('Enter');
      return;
    }
  }
  throw new Error(`no footer button ${name}`);
}

/** Moves through the open menu with ArrowDown until the focused entry reads `label`, then Enter. */
async function chooseEntry(page: Page, label: string) {
  for (let i = 0; i < 12; i++) {
    const text = await page.evaluate(() => document.activeElement?.textContent ?? '');
    if (text.replace('✓', '').trim().startsWith(label)) {
      await page.keyboard.press('Enter');
      return;
    }
    await page.keyboard.press('ArrowDown');
  }
  throw new Error(`no menu entry ${label}`);
}

describe('palette and pickers against the native side', () => {
  it('opens the command list, the help view and the pickers from the keyboard', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await box(page).focus();

    await page.keyboard.type('/');
    const list = page.getByRole('listbox', { name: 'Codex Commands' });
    await list.waitFor();
    expect(await box(page).getAttribute('aria-controls')).toBe(await list.getAttribute('id'));
    expect(await box(page).getAttribute('aria-expanded')).toBe('true');
    const active = await box(page).getAttribute('aria-activedescendant');
    expect(await page.locator(`[id="${active}"]`).getAttribute('aria-selected')).toBe('true');
    expect(await seriousAxeFindings(page)).toEqual([]);

    await page.keyboard.type('he');
    await page.keyboard.press('Enter');
    await page.getByRole('listbox', { name: 'Codex Help' }).waitFor();
    expect(await box(page).inputValue()).toBe('/help');
    await page.keyboard.press('Escape');
    expect(await box(page).inputValue()).toBe('/');
    await page.keyboard.press('Escape');
    expect(await box(page).inputValue()).toBe('');

    await page.keyboard.type('#');
    await page.getByRole('listbox', { name: '智能体选择' }).waitFor();
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await storedTab(page))?.selectedAgent?.name).toBe('Reviewer');
    await page.locator('[data-selected-agent="agent-reviewer"]').waitFor();

    await page.keyboard.type('!');
    await page.getByRole('listbox', { name: '提示词模板' }).waitFor();
    await page.keyboard.press('Enter');
    expect(await box(page).inputValue()).toBe('/prompts:greet NAME=""');
    const caret = await box(page).evaluate((el) => (el as HTMLTextAreaElement).selectionStart);
    expect(caret).toBe('/prompts:greet NAME="'.length);
    expect(await page.locator('[data-prompt-menu]').count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });

  it('sets plan mode, effort and the route target from the footer menus, then opens the review', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await box(page).fill('');

    await openFooterMenu(page, '会话配置');
    await page.getByRole('menu', { name: '会话配置' }).waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
    await chooseEntry(page, 'Plan Mode');
    await expect.poll(async () => (await storedTab(page))?.planMode).toBe(true);
    await expect.poll(() => storedNotes(page)).toContain('Plan mode: ON');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('输入提示词');

    await openFooterMenu(page, '思考深度');
    await chooseEntry(page, '高');
    await expect.poll(async () => (await storedTab(page))?.effortLevel).toBe('high');
    await expect.poll(() => storedNotes(page)).toContain('Effort level set to: high');

    await openFooterMenu(page, '切换路由目标');
    const route = page.getByRole('menu', { name: '路由目标' });
    await route.waitFor();
    expect(await route.getByRole('menuitemradio', { name: /Gemini/ }).getAttribute('aria-disabled')).toBe(
      'true',
    );
    await chooseEntry(page, 'Claude');
    await expect.poll(async () => (await storedTab(page))?.selectedCli).toBe('claude');

    await box(page).focus();
    await page.keyboard.type('/review');
    const dialog = page.getByRole('dialog', { name: 'Select Review Preset' });
    await dialog.waitFor();
    expect(await box(page).inputValue()).toBe('');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(pageErrors).toEqual([]);
  });
});
