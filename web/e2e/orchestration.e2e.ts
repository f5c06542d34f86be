// An auto orchestration in Chromium against a real `quarrow --headless` and the real Claude and
// Codex CLIs: Claude plans one Codex step, Codex answers it, Claude writes the synthesis, and the
// finished message shows the synthesis under the plan and step blocks.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, shownWorkbench } from './harness';
import { startFakeModels, useFakeModels, type FakeModels } from './peers';
import { seedTerminalState } from './seed';

let q: Quarrow;
let fake: FakeModels | undefined;

const plan = {
  goal: 'Write the readme',
  summary: 'One Codex step.',
  steps: [{ id: 'write', owner: 'codex', title: 'Write README.md', instruction: 'Write it.', write: true }],
};
const STEP_REPLY = 'Codex wrote README.md.';
const SYNTHESIS = 'Synthesis: README.md is in place.';

beforeAll(async () => {
  q = new Quarrow();
  fake = await startFakeModels(q.root, {
    rules: [
      { match: { dialect: 'openai' }, reply: { text: STEP_REPLY } },
      { match: { body_contains: 'You are summarizing a completed' }, reply: { text: SYNTHESIS } },
      { match: { body_contains: 'Auto orchestration contract' }, reply: { text: JSON.stringify(plan) } },
    ],
  });
  useFakeModels(q, fake.port);
  const root = join(q.root, 'docs');
  mkdirSync(root);
  await seedTerminalState(
    q,
    [{ id: 'ws-docs', name: 'docs', rootPath: root }],
    [{ id: 'tab-auto', title: 'docs', workspaceId: 'ws-docs', selectedCli: 'auto' }],
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
  fake?.stop();
});

describe('auto orchestration against the native side', () => {
  it('shows the synthesis after the steps once the orchestration ends', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    const box = page.getByRole('combobox', { name: '输入提示词' });
    await box.fill('Write the readme');
    await box.press('Enter');

    const reply = page.locator('[data-chat-message-id]').filter({ hasText: 'Execution timeline' }).last();
    await reply.getByText('exit 0').waitFor({ timeout: 150000 });
    const text = (await reply.locator('[data-chat-searchable-content]').textContent()) ?? '';
    expect(text).toContain('Write README.md');
    expect(text.lastIndexOf(SYNTHESIS)).toBeGreaterThan(text.lastIndexOf(STEP_REPLY));
    expect(pageErrors).toEqual([]);
  });
});
