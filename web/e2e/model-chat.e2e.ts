// The provider settings and the model chat page in Chromium against a real `quarrow --headless`, with a loopback
// OpenAI-compatible stub as the provider: a question streams its answer with a reasoning section,
// the conversation is still listed after a reload, and a reply that never ends stops when asked.

import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, invoke, seriousAxeFindings } from './harness';

let q: Quarrow;
let stub: Server;
let stubRoot = '';
const requests: { path: string; body: string }[] = [];

// Streams the reply in three events, holding each for a moment so the page shows it growing.
function streamReply(res: import('node:http').ServerResponse) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream' });
  const parts = ['<think>Weigh the ', 'options first.</think>', 'Take the north road.'];
  let i = 0;
  const next = () => {
    if (i < parts.length) {
      const chunk = { id: 'c1', choices: [{ index: 0, delta: { content: parts[i++] } }] };
      res.write(`data: ${JSON.stringify(chunk)}\n\n`);
      setTimeout(next, 150);
      return;
    }
    const usage = {
      id: 'c1',
      choices: [{ index: 0, delta: {}, finish_reason: 'stop' }],
      usage: { prompt_tokens: 7, completion_tokens: 9, total_tokens: 16 },
    };
    res.write(`data: ${JSON.stringify(usage)}\n\ndata: [DONE]\n\n`);
    res.end();
  };
  next();
}

// Streams a word every 20 ms until Quarrow hangs up; `endlessClosed` is set then.
let endlessClosed = false;
function endlessReply(res: import('node:http').ServerResponse) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream' });
  const timer = setInterval(() => {
    const chunk = { id: 'c2', choices: [{ index: 0, delta: { content: 'onward ' } }] };
    res.write(`data: ${JSON.stringify(chunk)}\n\n`);
  }, 20);
  res.on('close', () => {
    clearInterval(timer);
    endlessClosed = true;
  });
}

beforeAll(async () => {
  stub = createServer((req, res) => {
    let body = '';
    req.on('data', (d: Buffer) => (body += d.toString()));
    req.on('end', () => {
      requests.push({ path: req.url ?? '', body });
      if (req.method === 'GET' && req.url?.endsWith('/models')) {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ data: [{ id: 'stub-large' }, { id: 'stub-small' }] }));
      } else if (req.method === 'POST' && req.url?.endsWith('/chat/completions')) {
        if (body.includes('Never stop')) endlessReply(res);
        else streamReply(res);
      } else {
        res.writeHead(404).end();
      }
    });
  });
  await new Promise<void>((r) => stub.listen(0, '127.0.0.1', r));
  stubRoot = `http://127.0.0.1:${(stub.address() as AddressInfo).port}/v1`;
  q = new Quarrow();
  await q.start();
});

afterAll(async () => {
  await q?.stop();
  await new Promise((r) => stub?.close(r));
});

describe('model chat against a loopback provider', () => {
  it('makes, enables and refreshes a provider through the settings pages, its key in the settings', async () => {
    const { page, pageErrors } = await q.open('/settings/model-providers');
    await page.getByRole('button', { name: '新增 Provider' }).click();
    await page.getByRole('heading', { name: '新增 Provider' }).waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
    await page.getByLabel('Provider Name').fill('Editor Stub');
    await page.getByLabel('Base URL').fill(stubRoot);
    await page.getByLabel('API Key').fill('sk-edit-123456789');
    await page.getByRole('button', { name: '保存并返回' }).click();
    const card = page.getByRole('group', { name: 'Editor Stub' });
    await card.waitFor();
    expect(await card.innerText()).toContain('sk-e••••6789');
    await card.getByRole('button', { name: 'Enable provider' }).click();
    await page.getByText('启用的 provider 已更新。').waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
    await card.getByRole('button', { name: 'Edit provider' }).click();
    await page.getByRole('button', { name: '刷新模型列表' }).click();
    await page.getByText('已拉取 2 个模型。').waitFor();
    expect(await page.getByLabel('Models').inputValue()).toBe('stub-large\nstub-small');
    const settings = await invoke<{ openaiCompatibleProviders: Record<string, unknown>[] }>(
      page,
      'get_settings',
    );
    expect(settings.openaiCompatibleProviders).toMatchObject([
      { name: 'Editor Stub', enabled: true, apiKey: 'sk-edit-123456789' },
    ]);
    expect(pageErrors).toEqual([]);
  });

  it('streams a reply with its reasoning, stores the conversation and lists it after a reload', async () => {
    const { page, pageErrors } = await q.open('/terminal');
    // The provider made, enabled and refreshed in the settings pages above.
    await page.goto(q.origin + '/model-chat');
    await page.getByText('今天有什么计划？').waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
    const composer = page.getByPlaceholder('有问题，尽管问，也可以直接附图');
    await composer.fill('Which road?');
    await composer.press('Enter');

    await page.locator('[data-streaming]').waitFor();
    const reply = page.locator('article[data-message-role="assistant"]:not([data-streaming])');
    await reply.waitFor({ timeout: 20000 });
    await expect
      .poll(() => reply.locator('[data-block="reasoning"]').innerText())
      .toContain('Weigh the options first.');
    expect(await reply.locator('[data-block="text"]').innerText()).toContain('Take the north road.');
    expect(await reply.innerText()).not.toContain('<think>');
    expect(await reply.getByTitle('Prompt 7 · Completion 9 · Total 16').innerText()).toBe('16 tok');
    const sent = JSON.parse(requests.find((r) => r.path.endsWith('/chat/completions'))?.body ?? '{}') as {
      model?: string;
    };
    expect(sent.model).toBe('stub-large');

    await page.reload();
    const row = page.locator('[data-session-id]').first();
    await row.waitFor();
    expect(await row.innerText()).toContain('Which road?');
    expect(await page.locator('[data-block="reasoning"]').innerText()).toContain('Weigh the options first.');
    const stored = await page.evaluate(() => localStorage.getItem('quarrow::api-chat-sessions'));
    expect(JSON.parse(stored ?? '{}').sessions[0].messages).toHaveLength(2);
    expect(pageErrors).toEqual([]);
  });

  it('stops a reply that never ends and keeps what came', async () => {
    const { page, pageErrors } = await q.open('/model-chat');
    const composer = page.getByPlaceholder('有问题，尽管问，也可以直接附图');
    await composer.fill('Never stop');
    await composer.press('Enter');
    const streaming = page.locator('[data-streaming]');
    await expect.poll(() => streaming.innerText()).toContain('onward onward onward');
    await page.getByRole('button', { name: '停止响应' }).click();

    await streaming.waitFor({ state: 'detached' });
    const reply = page.locator('article[data-message-role="assistant"]:not([data-streaming])').last();
    expect(await reply.innerText()).toContain('onward');
    await expect.poll(() => endlessClosed).toBe(true);
    await page.getByRole('button', { name: '发送' }).waitFor();
    expect(pageErrors).toEqual([]);
  });

  it('keeps a question asked in one tab of a browser when another tab makes its own conversation', async () => {
    const { context, page: first, pageErrors } = await q.open('/model-chat');
    const second = await context.newPage();
    await second.goto(q.origin + '/model-chat');
    const sessions = (page: typeof first) => page.locator('[data-session-id]');
    await second.getByText('今天有什么计划？').waitFor();
    const before = await sessions(second).count();

    const composer = first.getByPlaceholder('有问题，尽管问，也可以直接附图');
    await composer.fill('Asked in the first tab');
    await composer.press('Enter');
    await first.locator('article[data-message-role="assistant"]:not([data-streaming])').last().waitFor();
    // The second tab, open all along, makes a conversation of its own.
    await second.getByRole('button', { name: '新聊天', exact: true }).first().click();

    // Each tab shows both, without a reload, and the browser's storage keeps both.
    for (const page of [first, second]) {
      await expect.poll(() => sessions(page).count()).toBe(before + 1);
      await expect
        .poll(() => sessions(page).allInnerTexts())
        .toContainEqual(expect.stringContaining('Asked in the first tab'));
    }
    const stored = JSON.parse(
      (await second.evaluate(() => localStorage.getItem('quarrow::api-chat-sessions'))) ?? '{}',
    );
    expect(JSON.stringify(stored.sessions)).toContain('Asked in the first tab');
    expect(pageErrors).toEqual([]);
  });
});
