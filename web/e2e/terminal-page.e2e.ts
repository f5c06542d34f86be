// The terminal page in Chromium against a real `quarrow --headless`: a shell in the dock through
// the native PTY, a run through the native run console, one bottom panel at a time, a launch
// script kept per workspace root, and the workspace switcher.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, invoke, seriousAxeFindings, shownWorkbench } from './harness';
import { seedTerminalState } from './seed';

let q: Quarrow;
let apiRoot: string;

beforeAll(async () => {
  q = new Quarrow();
  apiRoot = join(q.root, 'api');
  const webRoot = join(q.root, 'web');
  mkdirSync(apiRoot);
  mkdirSync(webRoot);
  await seedTerminalState(
    q,
    [
      { id: 'ws-api', name: 'api', rootPath: apiRoot },
      { id: 'ws-web', name: 'web', rootPath: webRoot },
    ],
    [
      { id: 'tab-api', title: 'api', workspaceId: 'ws-api' },
      { id: 'tab-web', title: 'web', workspaceId: 'ws-web' },
    ],
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

const consoleText = (page: Page) => page.locator('[data-run-output]').textContent();

describe('terminal page against the native side', () => {
  it('opens a real shell in the dock that echoes what is typed', async () => {
    const { page, pageErrors } = await q.open();
    await shownWorkbench(page);
    await page.getByRole('button', { name: '打开终端面板' }).click();
    const terminal = page.locator('[data-dock-terminal] .xterm');
    await terminal.waitFor();
    await terminal.click();
    await page.keyboard.type('echo dock$((6*7))word\n');
    await expect
      .poll(() => page.locator('[data-dock-terminal] .xterm-rows').textContent())
      .toContain('dock42word');
    expect(await page.getByRole('button', { name: '终端 1', exact: true }).count()).toBe(1);
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it('lists the dock terminals of pages that went, and ends them', async () => {
    const first = await q.open();
    await shownWorkbench(first.page);
    await first.page.getByRole('button', { name: '打开终端面板' }).click();
    await first.page.locator('[data-dock-terminal] .xterm').waitFor();
    await first.context.close();

    const { page } = await q.open();
    await shownWorkbench(page);
    await page.getByRole('button', { name: '打开终端面板' }).click();
    const own = await page.locator('[data-dock-terminal]').getAttribute('data-dock-terminal');
    const others = page.locator('[data-other-terminals] button');
    await others.first().waitFor();
    while ((await others.count()) > 0) await others.first().click();
    const dockTerminals = async () =>
      (await invoke<string[]>(page, 'list_pty_sessions')).filter((id) => id.startsWith('dock-terminal-'));
    await expect.poll(dockTerminals).toEqual([own]);
  });

  it('the run console replaces the dock and reports a failing run', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await page.getByRole('button', { name: '打开终端面板' }).click();
    await page.locator('[data-terminal-dock]').waitFor();
    await page.getByRole('button', { name: '打开运行控制台' }).click();
    expect(await page.locator('[data-terminal-dock]').count()).toBe(0);
    await page.getByRole('textbox', { name: 'Command' }).fill('echo runword; exit 3');
    await page.getByRole('button', { name: 'Run project' }).click();
    await expect.poll(() => page.locator('[data-run-exit]').textContent()).toBe('Exit 3');
    const text = await consoleText(page);
    expect(text).toContain('runword');
    expect(text).toContain('Process exited with code 3.');
    expect(await page.locator('[data-run-status]').getAttribute('data-run-status')).toBe('error');
    expect(await seriousAxeFindings(page)).toEqual([]);
  });

  it('keeps a launch script under the workspace root and runs it in the console', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await page.getByRole('button', { name: '设置启动脚本' }).click({ button: 'right' });
    await page.getByRole('textbox', { name: '启动脚本' }).fill('echo launch$((1+1))word');
    await page.getByRole('button', { name: '保存' }).click();
    const stored = await page.evaluate(() => localStorage.getItem('quarrow::workspace-launch-scripts'));
    expect(JSON.parse(stored ?? '{}')).toEqual({ [apiRoot]: 'echo launch$((1+1))word' });
    await page.getByRole('button', { name: '运行启动脚本' }).click();
    await expect.poll(() => consoleText(page)).toContain('launch2word');
    await expect.poll(() => page.locator('[data-run-exit]').textContent()).toBe('Exit 0');
  });

  it('choosing the other workspace in the switcher stores its tab as the active tab', async () => {
    const { page } = await q.open();
    await shownWorkbench(page);
    await page.getByRole('button', { name: '切换工作区' }).click();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect
      .poll(
        async () =>
          (await invoke<{ activeTerminalTabId: string }>(page, 'load_terminal_state')).activeTerminalTabId,
      )
      .toBe('tab-web');
    expect(await page.locator('[data-route-frame="terminal"]').getAttribute('data-workspace-id')).toBe(
      'ws-web',
    );
  });
});

describe('the bottom panels leave the prompt bar its room', () => {
  // The send button must take a click: nothing of the dock or the run console lies over it.
  const sendTakesClick = async (page: Page) => {
    const send = page.getByRole('button', { name: '发送消息' });
    await send.click({ trial: true });
    const box = await send.boundingBox();
    expect(box && box.y + box.height <= (page.viewportSize()?.height ?? 0)).toBe(true);
  };

  it.each([
    [1280, 720],
    [1440, 900],
  ])('at %ix%i, a stored height and a drag to the largest both stop short of it', async (width, height) => {
    const { page, context } = await q.open();
    await page.setViewportSize({ width, height });
    await context.addInitScript(() => {
      localStorage.setItem('quarrow::terminal-dock-open', 'true');
      localStorage.setItem('quarrow::terminal-dock-height', '520');
      localStorage.setItem('quarrow::runtime-console-height', '640');
    });
    await page.reload();
    await shownWorkbench(page);
    await page.getByRole('combobox', { name: '输入提示词' }).fill('still here');
    const dock = page.locator('[data-terminal-dock]');
    await dock.waitFor();
    await sendTakesClick(page);

    // A drag far past the top: the clamp holds against the window, not only its fixed range.
    const strip = page.getByRole('separator', { name: 'Resize terminal panel' });
    const at = (await strip.boundingBox())!;
    await page.mouse.move(at.x + at.width / 2, at.y + 1);
    await page.mouse.down();
    await page.mouse.move(at.x + at.width / 2, 5, { steps: 5 });
    await page.mouse.up();
    await sendTakesClick(page);
    const dragged = Number(await page.evaluate(() => localStorage.getItem('quarrow::terminal-dock-height')));
    expect(dragged).toBeLessThanOrEqual(520);
    expect(dragged).toBe(Math.round((await dock.boundingBox())!.height));

    // A smaller window takes the dock down with it.
    await page.setViewportSize({ width: 1280, height: 600 });
    await sendTakesClick(page);

    // The run console is the other bottom panel, under the same rule.
    await page.setViewportSize({ width, height });
    await page.getByRole('button', { name: '打开运行控制台' }).click();
    await page.locator('[data-run-console]').waitFor();
    await sendTakesClick(page);
  });
});
