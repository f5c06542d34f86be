// An image in a stored conversation, in a page left open while a real `quarrow --headless`
// restarts: the asset route's token ends with the run, so the image keeps showing only because
// the page names it again with the new run's token, and the old address dies with the old run.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, answersAgain, shownWorkbench } from './harness';
import { seedMessage, seedSession, seedTerminalState } from './seed';

const DOT =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

let q: Quarrow;

beforeAll(async () => {
  q = new Quarrow();
  const root = join(q.root, 'pictures');
  mkdirSync(root);
  const image = join(root, 'dot.png');
  writeFileSync(image, Buffer.from(DOT, 'base64'));
  const ws = { id: 'ws-pictures', name: 'pictures', rootPath: root };
  const tab = { id: 'tab-pictures', title: 'pictures', workspaceId: ws.id };
  await seedTerminalState(q, [ws], [tab]);
  await q.seed('append_chat_messages', {
    request: {
      seeds: [
        seedSession(tab, ws, [
          seedMessage({ id: 'msg-ask', role: 'user', cliId: 'codex', content: 'Draw a dot' }),
          seedMessage({
            id: 'msg-dot',
            role: 'assistant',
            cliId: 'codex',
            content: 'Here it is',
            blocks: [
              {
                kind: 'image',
                artifact: {
                  id: 'img-dot',
                  path: image,
                  source: null,
                  alt: 'the dot',
                  fileName: 'dot.png',
                  mediaType: 'image/png',
                },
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

// The width of the image as the page shows it: 0 while it has not loaded or was refused.
const shownWidth = (page: Page) =>
  page.locator('img[alt="the dot"]').evaluate((img) => (img as HTMLImageElement).naturalWidth);

const status = (page: Page, address: string) => page.evaluate((a) => fetch(a).then((r) => r.status), address);

describe('an image of a stored conversation', () => {
  it('still shows after a restart under the open page, while its old address is refused', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await page.locator('[data-chat-message-id="msg-dot"]').waitFor();
    await expect.poll(() => shownWidth(page)).toBe(1);
    const before = await page.locator('img[alt="the dot"]').getAttribute('src');
    expect(before).toContain('?t=');

    await q.restart();
    await answersAgain(page);
    await page.locator('[data-chat-message-id="msg-dot"]').waitFor();
    await expect.poll(() => shownWidth(page), { timeout: 60000 }).toBe(1);
    const after = await page.locator('img[alt="the dot"]').getAttribute('src');
    expect(after).not.toBe(before);
    expect(await status(page, after ?? '')).toBe(200);
    expect(await status(page, before ?? '')).toBe(403);
  });
});
