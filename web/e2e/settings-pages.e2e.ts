// Two pages of the settings on one Quarrow (Chromium against a real `quarrow --headless`), both
// open before either saves: each saves its own settings in turn (the default CLI, the link
// browser, a provider with its API key, an SSH connection, an agent) from the copy it showed, and each shows
// the other's saves at once, without a reload; the store ends with all of them.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { AppSettings } from '../src/lib/bridge/types';
import { Quarrow, invoke } from './harness';

const apply = async (page: Page) => {
  await page.getByRole('button', { name: '应用更改' }).click();
  await page.getByText('更改已成功保存').waitFor();
};
const claudeChosen = (page: Page) =>
  page.getByRole('radiogroup', { name: '默认命令行接口' }).getByRole('radio', { name: 'Claude' });

describe('settings saved in turns by two pages open at once', () => {
  let q: Quarrow;

  beforeAll(async () => {
    q = new Quarrow();
    await q.start();
  });

  afterAll(async () => {
    await q?.stop();
  });

  it('keeps both pages’ changes and shows each page the other’s at once', { timeout: 180000 }, async () => {
    const a = await q.open('/settings/general');
    const b = await q.open('/settings/general');
    for (const { page } of [a, b]) await page.getByRole('heading', { name: '通用设置' }).waitFor();

    await claudeChosen(a.page).click();
    await apply(a.page);
    await expect.poll(() => claudeChosen(b.page).getAttribute('aria-checked')).toBe('true');

    await b.page.locator('#link-browser').selectOption('firefox');
    await apply(b.page);
    await expect.poll(() => a.page.locator('#link-browser').inputValue()).toBe('firefox');
    expect(await claudeChosen(b.page).getAttribute('aria-checked')).toBe('true');

    // A provider with its key, saved in A while B shows the provider list.
    await b.page.goto(q.origin + '/settings/model-providers?serviceType=openaiCompatible');
    await b.page.getByRole('tab', { name: /OpenAI/ }).waitFor();
    await a.page.goto(q.origin + '/settings/model-providers/new?serviceType=openaiCompatible');
    await a.page.getByLabel('Provider Name').fill('Loopback');
    await a.page.getByLabel('Base URL').fill('http://127.0.0.1:9/v1');
    await a.page.getByLabel('API Key').fill('sk-kept-by-a');
    await a.page.getByRole('button', { name: '保存并返回' }).click();
    await b.page.getByText('Loopback').first().waitFor({ timeout: 20000 });

    // An SSH connection saved in B while A shows the connections.
    await a.page.goto(q.origin + '/settings?section=connections');
    await b.page.goto(q.origin + '/settings?section=connections');
    await b.page.getByLabel('连接名称').fill('from-b');
    await b.page.getByLabel('主机').fill('127.0.0.1');
    await b.page.getByLabel('用户名').fill('nobody');
    await b.page.getByRole('button', { name: '保存连接' }).click();
    await a.page.getByText('from-b').first().waitFor({ timeout: 20000 });

    // An agent made in A while B shows the agents.
    await a.page.goto(q.origin + '/settings?section=agents');
    await b.page.goto(q.origin + '/settings?section=agents');
    await b.page.getByText('还没有创建任何智能体。').waitFor();
    await a.page.getByRole('button', { name: '新建智能体' }).click();
    await a.page.locator('#agent-name').fill('架构审查官');
    await a.page.locator('#agent-prompt').fill('Review the design.');
    await a.page.getByRole('button', { name: '保存', exact: true }).click();
    await b.page.getByText('架构审查官').first().waitFor({ timeout: 20000 });

    const stored = await invoke<AppSettings>(a.page, 'get_settings');
    expect(stored.defaultNewWorkspaceCli).toBe('claude');
    expect(stored.externalLinkBrowser).toBe('firefox');
    expect(stored.openaiCompatibleProviders.map((p) => [p.name, p.apiKey])).toEqual([
      ['Loopback', 'sk-kept-by-a'],
    ]);
    expect(stored.sshConnections.map((c) => c.name)).toEqual(['from-b']);
    expect(stored.customAgents.map((c) => c.name)).toEqual(['架构审查官']);
    expect(a.pageErrors).toEqual([]);
    expect(b.pageErrors).toEqual([]);
  });
});
