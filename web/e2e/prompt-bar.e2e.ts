// The prompt bar in Chromium against a real `quarrow --headless`: the draft kept on the native
// tab, history recall, the refusals, prompt templates from the stored settings, and a voice
// recording (Chromium's fake microphone) transcribed by a loopback OpenAI-compatible stub.

import { mkdirSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, invoke, seriousAxeFindings, shownWorkbench } from './harness';
import { seedMessage, seedSession, seedTerminalState } from './seed';

let q: Quarrow;
let stub: Server;
const transcriptions: { path: string; auth: string; bytes: number }[] = [];

beforeAll(async () => {
  stub = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (d: Buffer) => chunks.push(d));
    req.on('end', () => {
      if (req.method === 'POST' && req.url?.endsWith('/audio/transcriptions')) {
        const body = Buffer.concat(chunks);
        transcriptions.push({ path: req.url, auth: req.headers.authorization ?? '', bytes: body.length });
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ text: ' spoken words ' }));
      } else res.writeHead(404).end();
    });
  });
  await new Promise<void>((r) => stub.listen(0, '127.0.0.1', r));
  const stubRoot = `http://127.0.0.1:${(stub.address() as AddressInfo).port}/v1`;
  q = new Quarrow();
  // No display: the native file chooser must refuse rather than open a window.
  delete q.env.DISPLAY;
  delete q.env.WAYLAND_DISPLAY;
  const root = join(q.root, 'api');
  mkdirSync(root);
  const ws = { id: 'ws-api', name: 'api', rootPath: root };
  const tab = { id: 'tab-claude', title: 'claude', workspaceId: ws.id };
  await seedTerminalState(q, [ws], [{ ...tab, selectedCli: 'claude' }]);
  await q.seed('append_chat_messages', {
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
  const settings = await q.seed<Record<string, unknown>>('get_settings');
  await q.seed('update_settings', {
    settings: {
      ...settings,
      customPrompts: [{ id: 'p-greet', name: 'greet', content: 'Hello $NAME', scope: 'global' }],
      openaiCompatibleProviders: [
        {
          id: 'provider-stub',
          serviceType: 'openaiCompatible',
          name: 'Voice Stub',
          baseUrl: stubRoot,
          apiKey: 'sk-voice-123',
          websiteUrl: '',
          note: '',
          enabled: true,
          models: [{ id: 'stub-transcribe', name: 'stub-transcribe', label: null }],
          createdAt: '2026-01-01T00:00:00.000Z',
          updatedAt: '2026-01-01T00:00:00.000Z',
          lastRefreshedAt: null,
        },
      ],
    },
  });
  await q.start();
});

afterAll(async () => {
  await q?.stop();
  await new Promise((r) => stub?.close(r));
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
    await expect.poll(() => storedDraft(page)).toBe('half a thought');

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

  it('says why the attachment picker did not open', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    // Served without a display, the native chooser refuses with its own reason, a plain string.
    await page.getByTitle('添加附件').click();
    await page.getByText('没有可以显示文件对话框的显示器。').waitFor();
    expect(pageErrors).toEqual([]);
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
      .poll(async () => {
        const state = await invoke<{
          terminalTabs: { id: string; draftAttachments: { kind: string; fileName: string }[] }[];
        }>(page, 'load_terminal_state');
        return state.terminalTabs
          .find((t) => t.id === 'tab-claude')
          ?.draftAttachments.map((a) => [a.kind, a.fileName]);
      })
      .toEqual([['image', 'dot.png']]);
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it('refuses a pasted image of no bytes with its reason, and adds nothing', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await box(page).click();
    const chips = () => page.getByRole('button', { name: /^移除 / }).count();
    const before = await chips();
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File([], 'empty.png', { type: 'image/png' }));
      document.activeElement!.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
      );
    });
    await expect
      .poll(() => page.locator('[data-prompt-feedback]').textContent())
      .toBe('1 张图片是空文件（0 字节），没有添加。');
    expect(await chips()).toBe(before);
    expect(await page.getByRole('button', { name: '移除 empty.png' }).count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });

  it('records from the microphone and puts the transcription into the stored draft', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await box(page).fill('note:');
    const mic = page.getByRole('button', { name: '语音输入' });
    await mic.click();
    const stop = page.getByRole('button', { name: '结束录音并转写' });
    await stop.waitFor();
    await expect.poll(() => feedback(page)).toBe('录音中，再点一次结束。');
    expect(await seriousAxeFindings(page)).toEqual([]);
    await page.waitForTimeout(600);
    await stop.click();
    await expect.poll(() => storedDraft(page)).toBe('note: spoken words');
    expect(await feedback(page)).toBe('已将语音转成文字。');
    expect(transcriptions).toHaveLength(1);
    expect(transcriptions[0]).toMatchObject({
      path: '/v1/audio/transcriptions',
      auth: 'Bearer sk-voice-123',
    });
    expect(transcriptions[0].bytes).toBeGreaterThan(200);
    expect(pageErrors).toEqual([]);
  });
});
