// A page reloaded, and a second page opened, while a real CLI streams its reply in Chromium against
// a real `quarrow --headless` and the loopback fake model server: the turn stays running with its
// Stop, its text joins without a gap or a double, and the busy tab starts no second turn.

import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, halfOf, invoke, shownWorkbench } from './harness';
import { quarrowWithOneTab } from './oneTab';
import { startFakeModels, useFakeModels, type FakeModels } from './peers';
import { seedMessage, seedSession, seedTerminalState } from './seed';

const LINES = Array.from({ length: 24 }, (_, i) => `第${String(i + 1).padStart(2, '0')}行：数据流 `);
const LINE_MS = 1200;
/**
 * What is left, at least 1 ms, of half the time the turn still runs after `line` (1-based) showed
 * at `seen`: a page that missed the turn shows no Stop, and once it ended no page does.
 */
const whileRunning = (seen: number, line: number) =>
  Math.max(1, halfOf((LINES.length - line) * LINE_MS) - (Date.now() - seen));
const WHOLE = LINES.join('').trim();
const WARNINGS = [
  'Streaming stopped before completion. This response may be partial.',
  'Response interrupted before completion. You can retry this prompt.',
  'EXIT 1',
];

interface RunningTurn {
  terminalTabId: string;
  messageId: string;
  text: string;
}

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });
const stop = (page: Page) => page.getByRole('button', { name: '停止生成' });
const reply = (page: Page) => page.locator('[data-chat-message-id]').last();
const replyText = async (page: Page) =>
  ((await reply(page).locator('[data-chat-searchable-content]').textContent()) ?? '')
    .replace(/\s+/g, ' ')
    .trim();

describe.each(['claude', 'codex', 'gemini'] as const)('a %s turn across a reload', (cli) => {
  const one = quarrowWithOneTab(cli, { default: { deltas: LINES, delta_interval_ms: LINE_MS } });

  it("stays running with Stop, ends with the CLI's whole text on both pages, and refuses a second turn", async () => {
    const first = await one.q.open();
    await shownWorkbench(first.page);
    await box(first.page).fill('Stream the lines');
    await box(first.page).press('Enter');
    await expect.poll(() => replyText(first.page), { timeout: 90000 }).toContain('第03行');
    const seen = Date.now();

    const second = await one.q.open();
    await shownWorkbench(second.page);
    // The reloaded page shows the turn running, with its Stop, while it still runs.
    await first.page.reload();
    await stop(first.page).waitFor({ timeout: whileRunning(seen, 3) });
    await stop(second.page).waitFor({ timeout: whileRunning(seen, 3) });

    // The native side refuses a second turn in the busy tab; the page's prompt waits in the queue.
    const running = await invoke<RunningTurn[]>(first.page, 'list_running_turns');
    expect(running.map((t) => t.terminalTabId)).toEqual(['tab-1']);
    const refusal = await invoke(first.page, 'send_chat_message', {
      request: {
        cliId: cli,
        terminalTabId: 'tab-1',
        workspaceId: 'ws-demo',
        assistantMessageId: 'beside',
        prompt: 'beside it',
        projectRoot: one.root,
        projectName: 'demo',
        writeMode: false,
        planMode: false,
        fastMode: false,
      },
    }).then(
      () => 'started',
      (error: unknown) => String(error instanceof Error ? error.message : error),
    );
    expect(refusal).toContain('A reply is still running in this tab.');
    expect((await invoke<RunningTurn[]>(first.page, 'list_running_turns')).length).toBe(1);

    for (const { page } of [first, second]) {
      await reply(page).getByText('exit 0').waitFor({ timeout: 90000 });
      expect(await replyText(page)).toBe(WHOLE);
      const shown = (await reply(page).textContent()) ?? '';
      for (const warning of WARNINGS) expect(shown).not.toContain(warning);
      await stop(page).waitFor({ state: 'detached' });
    }
    expect(first.pageErrors).toEqual([]);
  });

  it('is stopped from a reloaded page, whose prompt sent meanwhile waits for the turn', async () => {
    const { page } = await one.q.open();
    await shownWorkbench(page);
    await box(page).fill('Stream them again');
    await box(page).press('Enter');
    await expect.poll(() => replyText(page), { timeout: 90000 }).toContain('第02行');
    const seen = Date.now();
    await page.reload();
    await stop(page).waitFor({ timeout: whileRunning(seen, 2) });
    const [running] = await invoke<RunningTurn[]>(page, 'list_running_turns');
    // Sent while the turn runs, the prompt is queued on the page, not started beside it.
    await box(page).fill('Queued behind it');
    await box(page).press('Enter');
    expect((await invoke<RunningTurn[]>(page, 'list_running_turns')).map((t) => t.messageId)).toEqual([
      running.messageId,
    ]);
    await stop(page).click();
    await page.getByText('用户中断回复').last().waitFor({ timeout: 30000 });
    const stopped = page.locator(`[data-chat-message-id="${running.messageId}"]`);
    expect(await stopped.textContent()).not.toContain(LINES[LINES.length - 1].trim());
    // The queued prompt goes once the tab is free; its turn is stopped in turn.
    await expect
      .poll(async () => (await invoke<RunningTurn[]>(page, 'list_running_turns')).map((t) => t.messageId), {
        timeout: 60000,
      })
      .toEqual([expect.not.stringMatching(`^${running.messageId}$`)]);
    await stop(page).click();
    await expect.poll(() => invoke<RunningTurn[]>(page, 'list_running_turns')).toEqual([]);
  });
});

describe('a Claude approval across a reload', () => {
  let q: Quarrow;
  let fake: FakeModels | undefined;
  const bash = {
    name: 'Bash',
    arguments: { command: 'echo approved > made.txt', description: 'Write made.txt' },
  };

  beforeAll(async () => {
    q = new Quarrow();
    fake = await startFakeModels(q.root, { anthropic: [{ tool_call: bash }, { text: 'Written.' }] });
    useFakeModels(q, fake.port);
    const root = join(q.root, 'demo');
    mkdirSync(root);
    await seedTerminalState(
      q,
      [{ id: 'ws-demo', name: 'demo', rootPath: root }],
      [
        {
          id: 'tab-1',
          title: 'demo',
          workspaceId: 'ws-demo',
          selectedCli: 'claude',
          permissionOverrides: { claude: 'default' },
        },
      ],
    );
    await q.start();
  });

  afterAll(async () => {
    await q?.stop();
    fake?.stop();
  });

  it('keeps the waiting card answerable on the reloaded page', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await box(page).fill('Write made.txt');
    await box(page).press('Enter');
    const yes = page.getByRole('button', { name: 'Yes', exact: true });
    await yes.waitFor({ timeout: 90000 });
    // The card and the turn wait for the user: a page that lost them never shows them.
    await page.reload();
    await yes.waitFor();
    await stop(page).waitFor();
    await yes.click();
    await reply(page).getByText('exit 0').waitFor({ timeout: 90000 });
    expect(await replyText(page)).toContain('Written.');
    expect(readFileSync(join(q.root, 'demo', 'made.txt'), 'utf8').trim()).toBe('approved');
  });
});

describe('a reply whose turn died with the program', () => {
  let q: Quarrow;

  beforeAll(async () => {
    q = new Quarrow();
    const root = join(q.root, 'demo');
    mkdirSync(root);
    const ws = { id: 'ws-demo', name: 'demo', rootPath: root };
    const tab = {
      id: 'tab-1',
      title: 'demo',
      workspaceId: ws.id,
      selectedCli: 'claude',
      status: 'streaming',
    };
    await seedTerminalState(q, [ws], [tab]);
    await q.seed('append_chat_messages', {
      request: {
        seeds: [
          seedSession(tab, ws, [
            seedMessage({ id: 'ask', role: 'user', cliId: 'claude', content: 'Write made.txt' }),
            seedMessage({
              id: 'cut',
              role: 'assistant',
              cliId: 'claude',
              content: 'Writing it',
              isStreaming: true,
              blocks: [
                {
                  kind: 'approvalRequest',
                  requestId: 'gone-request',
                  toolName: 'Bash',
                  provider: 'claude',
                  title: 'Write made.txt',
                  state: 'pending',
                },
              ],
            }),
          ]),
        ],
      },
    });
    await q.start();
  });

  afterAll(async () => {
    await q?.stop();
  });

  it('shows its approval as expired, without Yes or No, beside the recovery warning', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    const cut = page.locator('[data-chat-message-id="cut"]');
    await cut.getByText('已过期').waitFor();
    expect(await cut.getByRole('button', { name: 'Yes', exact: true }).count()).toBe(0);
    expect(await cut.getByRole('button', { name: 'No', exact: true }).count()).toBe(0);
    expect(await cut.textContent()).toContain(WARNINGS[0]);
    expect(await stop(page).count()).toBe(0);
  });
});
