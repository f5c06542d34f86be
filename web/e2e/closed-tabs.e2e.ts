// Closing a tab whose real CLI's turn runs (Chromium against a real `quarrow --headless` and the
// loopback fake model server): the turn stops as Stop stops it, its reply kept, and the undo brings
// the tab back with that stopped reply.

import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, shownWorkbench } from './harness';
import { startFakeModels, useFakeModels, type FakeModels } from './peers';
import { seedTerminalState } from './seed';

const LINES = Array.from({ length: 40 }, (_, i) => `第${String(i + 1).padStart(2, '0')}行：数据流 `);

const box = (page: Page) => page.getByRole('combobox', { name: '输入提示词' });

/** The stored replies of the tab: whether each streams and its text, read beside the program. */
function storedReplies(q: Quarrow, tabId: string): { streaming: boolean; content: string }[] {
  const db = join(q.env.QUARROW_DATA_DIR as string, 'terminal-state.db');
  const script =
    'import json, sqlite3, sys\n' +
    'db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)\n' +
    "rows = db.execute(\"SELECT is_streaming, content FROM chat_messages WHERE role = 'assistant' " +
    'AND terminal_tab_id = ?", (sys.argv[2],)).fetchall()\n' +
    'print(json.dumps([{"streaming": bool(r[0]), "content": r[1]} for r in rows]))\n';
  return JSON.parse(execFileSync('python3', ['-c', script, db, tabId], { encoding: 'utf8' }));
}

describe.each(['claude', 'codex', 'gemini'] as const)('closing a tab while its %s turn runs', (cli) => {
  let q: Quarrow;
  let fake: FakeModels | undefined;
  beforeAll(async () => {
    q = new Quarrow();
    fake = await startFakeModels(q.root, { default: { deltas: LINES, delta_interval_ms: 500 } });
    useFakeModels(q, fake.port);
    const root = join(q.root, 'demo');
    mkdirSync(root);
    await seedTerminalState(
      q,
      [{ id: 'ws-demo', name: 'demo', rootPath: root, activeAgent: cli, currentWriter: cli }],
      [
        { id: 'tab-run', title: 'runs', workspaceId: 'ws-demo', selectedCli: cli },
        { id: 'tab-other', title: 'other', workspaceId: 'ws-demo', selectedCli: cli },
      ],
    );
    await q.start();
  });
  afterAll(async () => {
    await q?.stop();
    fake?.stop();
  });

  it('stops the turn with its reply kept, and the undo brings both back', { timeout: 180000 }, async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await box(page).fill('Stream the lines');
    await box(page).press('Enter');
    await page.getByText('第02行', { exact: false }).first().waitFor({ timeout: 90000 });
    await page.getByRole('button', { name: '关闭 runs' }).click();

    // Stopped, not streamed on to its end unseen: the store holds it ended, cut short.
    await expect
      .poll(() => storedReplies(q, 'tab-run').map((r) => r.streaming), { timeout: 60000 })
      .toEqual([false]);
    const [stopped] = storedReplies(q, 'tab-run');
    expect(stopped.content).toContain('第02行');
    expect(stopped.content).not.toContain(LINES[LINES.length - 1].trim());

    await page
      .getByRole('group', { name: '已关闭标签页 runs' })
      .getByRole('button', { name: '撤销' })
      .click();
    await page.getByText('第02行', { exact: false }).first().waitFor({ timeout: 30000 });
    expect(await page.getByText(LINES[LINES.length - 1].trim()).count()).toBe(0);
  });
});
