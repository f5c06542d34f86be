// The conversation of a tab in Chromium against a real `quarrow --headless`: one reply holding
// every block kind, and a tab of 5,000 messages that stays virtualised while searched.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { EVERY_BLOCK, longConversation } from './conversationFixture';
import { Quarrow, invoke, seriousAxeFindings, shownWorkbench } from './harness';
import { seedMessage, seedSession, seedTerminalState } from './seed';

let q: Quarrow;
const LONG = 5000;

interface StoredSession {
  messages: {
    id: string;
    role: string;
    content: string;
    blocks?: { kind: string; state?: string }[] | null;
  }[];
}

beforeAll(async () => {
  q = new Quarrow();
  const root = join(q.root, 'api');
  mkdirSync(root);
  const ws = { id: 'ws-api', name: 'api', rootPath: root };
  const blocksTab = { id: 'tab-blocks', title: 'blocks', workspaceId: ws.id };
  const longTab = { id: 'tab-long', title: 'long', workspaceId: ws.id };
  const growTab = { id: 'tab-grow', title: 'grow', workspaceId: ws.id };
  await seedTerminalState(q, [ws], [blocksTab, longTab, growTab]);
  await q.seed('append_chat_messages', {
    request: {
      seeds: [
        seedSession(blocksTab, ws, [
          seedMessage({ id: 'msg-ask', role: 'user', cliId: 'codex', content: 'Show me everything' }),
          seedMessage({
            id: 'msg-all',
            role: 'assistant',
            cliId: 'codex',
            content: 'All blocks',
            blocks: EVERY_BLOCK,
            exitCode: 0,
            durationMs: 59949,
          }),
        ]),
        seedSession(longTab, ws, longConversation(LONG)),
        seedSession(
          growTab,
          ws,
          longConversation(12).map((m) => ({ ...m, id: m.id.replace('long', 'grow') })),
        ),
      ],
    },
  });
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

const rows = (page: Page) => page.locator('[data-chat-message-id]').count();

describe('conversation against the native store', () => {
  it('reads the other tabs of the workspace when the activity view shows them', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await page.locator('[data-chat-message-id="msg-all"]').waitFor();
    await page.getByRole('button', { name: '展开右侧边栏' }).click();
    await page.getByRole('button', { name: 'Activity', exact: true }).click();
    // The newest 40 events of the workspace are all in the long tab, which start-up did not read.
    const group = page.locator('[data-panel-view="activity"] button[aria-expanded]', { hasText: / events/ });
    await expect.poll(() => group.allTextContents()).toEqual([expect.stringContaining('long')]);
    expect(await group.first().textContent()).toContain('40 events');
    expect(pageErrors).toEqual([]);
  });

  it('shows a card for every block kind and answers the routing card', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    const reply = page.locator('[data-chat-message-id="msg-all"]');
    await reply.waitFor();
    for (const kind of EVERY_BLOCK.map((b) => b.kind as string).filter(
      (k) => !k.startsWith('orchestration') && k !== 'plan',
    ))
      expect(await reply.locator(`[data-block-kind="${kind}"]`).count(), kind).toBe(1);
    expect(await reply.locator('[data-plan-timeline]').count()).toBe(1);
    expect(await reply.getByText('Execution timeline').count()).toBe(1);
    expect(await reply.getByText('59.9s').count()).toBe(1);
    // The command ran outside the workspace, so its folder shows.
    expect(await reply.locator('[data-cwd-chip]').textContent()).toBe('/elsewhere');
    expect(await seriousAxeFindings(page)).toEqual([]);

    await reply.getByRole('button', { name: 'Cancel' }).click();
    await expect
      .poll(async () => {
        const stored = await invoke<StoredSession>(page, 'load_terminal_session', {
          terminalTabId: 'tab-blocks',
        });
        const route = stored.messages
          .find((m) => m.id === 'msg-all')
          ?.blocks?.find((b) => b.kind === 'autoRoute');
        return [route?.state, stored.messages.at(-1)?.content];
      })
      .toEqual(['cancelled', 'Auto routing cancelled.']);
    expect(pageErrors).toEqual([]);
  });

  it('shows the newest of 5,000 messages at once and finds the 17th without mounting the session', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    // Every message row the page mounts from here on, by its index.
    await page.evaluate(() => {
      const mounted: number[] = [];
      (window as unknown as { mountedRows: number[] }).mountedRows = mounted;
      new MutationObserver((records) => {
        for (const record of records)
          for (const node of record.addedNodes) {
            if (!(node instanceof Element)) continue;
            for (const row of [node, ...node.querySelectorAll('[data-chat-message-id]')]) {
              const id = /^msg-long-(\d+)$/.exec(row.getAttribute('data-chat-message-id') ?? '');
              if (id) mounted.push(Number(id[1]));
            }
          }
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.locator('[data-tab-row="tab-long"] button').first().click();
    const newest = page.locator(`[data-chat-message-id="msg-long-${LONG - 1}"]`);
    await newest.waitFor();
    // At once: the first rows it mounted are the newest, not the oldest scrolled past on the way.
    const mounted = await page.evaluate(() => (window as unknown as { mountedRows: number[] }).mountedRows);
    expect(Math.min(...mounted)).toBeGreaterThan(LONG - 300);
    expect(await newest.isVisible()).toBe(true);
    expect(await rows(page)).toBeLessThan(300);

    await page.locator('[data-chat-scroller]').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+f');
    await page.getByRole('textbox', { name: 'Find' }).fill('zebracorn');
    await expect.poll(() => page.locator('[data-search-counter]').textContent()).toBe('1/1');
    const target = page.locator('[data-chat-message-id="msg-long-16"]');
    await expect.poll(() => target.isVisible()).toBe(true);
    await expect.poll(() => target.locator('mark[data-chat-search-match="true"]').count()).toBe(1);
    expect(await rows(page)).toBeLessThan(300);
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it('keeps every row below the one before it when new messages move the window', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await page.locator('[data-tab-row="tab-grow"] button').first().click();
    await page.locator('[data-chat-message-id="msg-grow-11"]').waitFor();
    // No CLI is installed here: the turn ends at once with its error, two rows more.
    await page.getByLabel('输入提示词').fill('One more question');
    await page.keyboard.press('Enter');
    await page.locator('[data-chat-list]').getByText('One more question').waitFor();
    await page.locator('[data-final-separator]').waitFor();
    // Rows that overlap the row before them; measuring may take a frame to settle.
    const overlaps = () =>
      page.locator('[data-chat-list] > [data-index]').evaluateAll((els) => {
        const boxes = els
          .map((el) => ({
            index: Number((el as HTMLElement).dataset.index),
            box: el.getBoundingClientRect(),
          }))
          .sort((a, b) => a.index - b.index);
        return boxes.filter((b, i) => i > 0 && b.box.top < boxes[i - 1].box.bottom - 1).length;
      });
    await expect.poll(overlaps).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});
