// The CLI settings sections in Chromium against a real `quarrow --headless`, with the CLIs' own
// homes (~/.claude, ~/.codex) made under the test's HOME: every save is checked in the files it
// wrote, and the agents and prompts in the stored settings.

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, invoke, seriousAxeFindings } from './harness';
import { seedTerminalState } from './seed';

let q: Quarrow;
let home = '';
const claudeSettings = {
  model: 'claude-test-model',
  permissions: { allow: ['Bash(ls)'] },
  env: { FOO: 'bar' },
};
const codexConfig =
  'model = "gpt-test"\n# keep this comment\n\n[features]\ncodex_hooks = false\nweb_search = true\n';

beforeAll(async () => {
  q = new Quarrow();
  home = q.env.HOME ?? '';
  const root = join(q.root, 'api');
  mkdirSync(root);
  mkdirSync(join(home, '.claude/skills/demo'), { recursive: true });
  mkdirSync(join(home, '.codex'), { recursive: true });
  writeFileSync(join(home, '.claude/settings.json'), JSON.stringify(claudeSettings, null, 2));
  writeFileSync(join(home, '.codex/config.toml'), codexConfig);
  writeFileSync(
    join(home, '.claude/skills/demo/SKILL.md'),
    '---\nname: demo\ndescription: Builds the demo\n---\n# Demo\n\nUse it well.\n\n## Steps\n\nRun the demo.\n',
  );
  await seedTerminalState(
    q,
    [{ id: 'ws-api', name: 'api', rootPath: root }],
    [{ id: 'A', title: 'api', workspaceId: 'ws-api' }],
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
});

describe('CLI settings against the CLIs’ own files', () => {
  it('adds a Claude user-level hook under PostToolUse and keeps the other members', async () => {
    const { page, pageErrors } = await q.open('/settings?section=hooks');
    await page.getByLabel('CLI', { exact: true }).selectOption('claude');
    await expect
      .poll(() => page.locator('[data-hooks-path]').textContent())
      .toBe(join(home, '.claude/settings.json'));
    await page.getByRole('button', { name: '添加 Hook' }).click();
    await page.getByLabel('Command').fill('echo claude-hook');
    await page.getByLabel('Matcher').fill('Edit');
    expect(await seriousAxeFindings(page)).toEqual([]);
    await page.getByRole('button', { name: '保存 Hooks 配置' }).click();
    await page.getByText('已保存 Hooks 配置；新的 CLI 会话会读取最新配置。').waitFor();
    const saved = JSON.parse(readFileSync(join(home, '.claude/settings.json'), 'utf8')) as Record<
      string,
      unknown
    >;
    expect(saved).toEqual({
      ...claudeSettings,
      hooks: {
        PostToolUse: [{ matcher: 'Edit', hooks: [{ type: 'command', command: 'echo claude-hook' }] }],
      },
    });
    expect(pageErrors).toEqual([]);
  });

  it('adds a Codex user-level hook in hooks.json and turns the feature on in config.toml', async () => {
    const { page } = await q.open('/settings?section=hooks');
    await expect
      .poll(() => page.locator('[data-hooks-path]').textContent())
      .toBe(join(home, '.codex/hooks.json'));
    await page.getByRole('button', { name: '添加 Hook' }).click();
    await page.getByLabel('事件').selectOption('Stop');
    expect(await page.getByLabel('Matcher').isDisabled()).toBe(true);
    await page.getByLabel('Command').fill('sh check.sh');
    await page.getByLabel('Timeout').fill('30');
    await page.getByRole('button', { name: '保存 Hooks 配置' }).click();
    await page
      .getByText(
        '已保存 Hooks 配置，并确保 Codex codex_hooks feature flag 开启；新的 CLI 会话会读取最新配置。',
      )
      .waitFor();
    expect(JSON.parse(readFileSync(join(home, '.codex/hooks.json'), 'utf8'))).toEqual({
      hooks: { Stop: [{ hooks: [{ type: 'command', command: 'sh check.sh', timeout: 30 }] }] },
    });
    expect(readFileSync(join(home, '.codex/config.toml'), 'utf8')).toBe(
      codexConfig.replace('codex_hooks = false', 'codex_hooks = true'),
    );
  });

  it('marks the demo skill as a component and shows its SKILL.md as a blueprint', async () => {
    const { page } = await q.open('/settings?section=skills');
    const node = page.locator(`[data-skill-node="${join(home, '.claude/skills/demo')}"]`);
    await expect.poll(() => node.textContent(), { timeout: 20000 }).toContain('组件');
    await node.click();
    await page.locator(`[data-skill-node="${join(home, '.claude/skills/demo/SKILL.md')}"]`).click();
    const blueprint = page.locator('[data-skill-blueprint]');
    await expect.poll(() => blueprint.textContent()).toContain('Skill Blueprint');
    expect(await blueprint.textContent()).toContain('Builds the demo');
    expect(await blueprint.textContent()).toContain('01Steps');
    expect(await seriousAxeFindings(page)).toEqual([]);
    // The splitter moves by the keyboard too.
    const splitter = page.getByRole('separator', { name: '调整技能树宽度' });
    await splitter.focus();
    await page.keyboard.press('ArrowRight');
    expect(await splitter.getAttribute('aria-valuenow')).toBe('360');
  });

  it('stores an agent and a global prompt made in their sections', async () => {
    const { page } = await q.open('/settings?section=agents');
    await page.getByRole('button', { name: '新建智能体' }).click();
    const dialog = page.getByRole('dialog', { name: '新建智能体' });
    await dialog.getByLabel('名称').fill('架构审查官');
    await dialog.getByLabel('角色提示词').fill('Review the architecture.');
    expect(await seriousAxeFindings(page)).toEqual([]);
    await dialog.getByRole('button', { name: '保存' }).click();
    await page.getByText('已创建智能体。').waitFor();

    await page.getByRole('button', { name: '提示词' }).click();
    await page.getByRole('button', { name: '新建全局 Prompt' }).click();
    await page.getByLabel('名称').fill('ship-it');
    await page.getByLabel('正文').fill('Ship $TARGET now.');
    await page.getByRole('button', { name: '保存提示词' }).click();
    await page.getByText('已创建提示词。').waitFor();
    expect(await page.locator('[data-prompt-card] code').first().textContent()).toBe(
      '/prompts:ship-it TARGET=""',
    );
    expect(await seriousAxeFindings(page)).toEqual([]);

    const settings = await invoke<{
      customAgents: { name: string; prompt: string | null }[];
      customPrompts: { name: string; scope: string; workspaceId: string | null }[];
    }>(page, 'get_settings');
    expect(settings.customAgents.map((a) => [a.name, a.prompt])).toEqual([
      ['架构审查官', 'Review the architecture.'],
    ]);
    expect(settings.customPrompts.map((p) => [p.name, p.scope, p.workspaceId])).toEqual([
      ['ship-it', 'global', null],
    ]);
  });

  it("shows the model of Claude's settings.json in the vendor view", async () => {
    const { page } = await q.open('/settings?section=vendors');
    const summary = page.locator('[data-vendor-summary]');
    await expect.poll(() => summary.textContent()).toContain('claude-test-model');
    expect(await summary.textContent()).toContain('settings.json');
    await page.getByRole('tab', { name: 'Codex' }).click();
    await expect.poll(() => summary.textContent()).toContain('gpt-test');
    expect(await seriousAxeFindings(page)).toEqual([]);
    await page.getByRole('tab', { name: 'Gemini CLI' }).click();
    await page.getByRole('heading', { name: /运行前检查/ }).waitFor();
    expect(await seriousAxeFindings(page)).toEqual([]);
  });

  it('shows the MCP section without a serious accessibility finding', async () => {
    const { page } = await q.open('/settings?section=mcp');
    await page.getByRole('heading', { name: 'MCP 服务器 (Model Context Protocol)' }).waitFor();
    await expect
      .poll(() => page.getByRole('button', { name: '刷新状态' }).isEnabled(), { timeout: 20000 })
      .toBe(true);
    expect(await seriousAxeFindings(page)).toEqual([]);
  });
});
