import { describe, expect, it } from 'vitest';
import type { ModelProviderConfig } from '../../bridge/contract.gen';
import type { AppSettings, AppStateDto } from '../../bridge/types';
import { partly, type Partly } from '../../partly';
import { appState, offContract, started, withStoreTestClock } from '../testSupport';

withStoreTestClock();

describe('settings', () => {
  it('stores the saved settings and refreshes the application state of their project root', async () => {
    const ctx = await started({
      updateSettings: async () => ({
        revision: 3,
        settings: partly<AppSettings>({ projectRoot: ' /src/other ' }),
      }),
      loadAppState: async () => partly<AppStateDto>({ ...appState(), agents: [{ id: 'codex' }] }),
    });
    await ctx.get().updateSettings(partly<AppSettings>({ projectRoot: 'ignored' }));
    expect(ctx.get().settings).toEqual({ projectRoot: ' /src/other ' });
    expect(ctx.calls.find((c) => c.cmd === 'loadAppState')?.args).toEqual(['/src/other', true]);
    expect(ctx.get().appState?.agents).toEqual([{ id: 'codex' }]);
  });
});

describe('the secrets from the credential store', () => {
  it('are read again once they come after the settings, and not while they load or fail', async () => {
    let read = 0;
    const ctx = await started({
      getSettings: async () => partly<AppSettings>({ projectRoot: `read ${++read}` }),
    });
    const reads = () => ctx.calls.filter((c) => c.cmd === 'getSettings').length;
    const before = reads();
    await ctx.get().applySecretsStatus({ state: 'loading', reason: null });
    await ctx.get().applySecretsStatus({ state: 'unavailable', reason: '系统钥匙串在 10 秒内没有回答。' });
    expect(reads()).toBe(before);
    expect(ctx.get().secretsStatus?.reason).toBe('系统钥匙串在 10 秒内没有回答。');
    await ctx.get().applySecretsStatus({ state: 'ready', reason: null });
    expect(reads()).toBe(before + 1);
    expect(ctx.get().settings?.projectRoot).toBe(`read ${read}`);
    await ctx.get().applySecretsStatus({ state: 'ready', reason: null });
    expect(reads()).toBe(before + 1);
  });
});

describe('a section list written into the settings', () => {
  it('fails before anything is sent while the settings are not loaded', async () => {
    const ctx = await started();
    await expect(ctx.get().writeSettingsList(null, 'customAgents', [])).rejects.toThrow('设置尚未加载完成。');
    expect(ctx.calls).toEqual([]);
  });

  it('sends the settings with the list replaced and keeps the answer, reading nothing more', async () => {
    const ctx = await started({
      updateSettings: async () => ({
        revision: 9,
        settings: partly<AppSettings>({ customAgents: [{ id: 'saved' }] }),
      }),
    });
    const settings = partly<AppSettings>({ projectRoot: '/src/api', customAgents: [] });
    await ctx.get().writeSettingsList(settings, 'customAgents', [{ id: 'a1' }]);
    expect(ctx.calls).toEqual([
      { cmd: 'updateSettings', args: [{ projectRoot: '/src/api', customAgents: [{ id: 'a1' }] }, 1] },
    ]);
    expect(ctx.get().settings).toEqual({ customAgents: [{ id: 'saved' }] });
  });
});

describe('provider settings', () => {
  const stored = (id: string, extra: Partly<ModelProviderConfig> = {}) =>
    partly<ModelProviderConfig>({
      id,
      name: id,
      baseUrl: 'https://api.test',
      models: [{ id: 'm1' }],
      createdAt: '2026-01-01T00:00:00.000Z',
      ...extra,
    });

  it('reads normalised lists and leaves the store as it was', async () => {
    const ctx = await started({
      getSettings: async () => offContract<AppSettings>({ claudeProviders: [stored('c1'), 'junk'] }),
    });
    const before = ctx.get().settings;
    const read = await ctx.get().readProviderSettings();
    expect(read.claudeProviders.map((p) => p.id)).toEqual(['c1']);
    expect(read.openaiCompatibleProviders).toEqual([]);
    expect(ctx.get().settings).toBe(before);
  });

  it('writes normalised lists and keeps the normalised answer, with one enabled provider a type', async () => {
    const ctx = await started({
      updateSettings: async () => ({
        revision: 4,
        settings: partly<AppSettings>({
          geminiProviders: [stored('g1', { enabled: true }), stored('g2', { enabled: true })],
        }),
      }),
    });
    const copy = partly<AppSettings>({ projectRoot: '/src/api' });
    const saved = await ctx.get().writeProviderSettings(copy, copy);
    expect(ctx.calls[0].args[0]).toEqual({
      projectRoot: '/src/api',
      openaiCompatibleProviders: [],
      claudeProviders: [],
      geminiProviders: [],
    });
    expect(saved.geminiProviders.map((p) => p.enabled)).toEqual([true, false]);
    expect(ctx.get().settingsRevision).toBe(4);
  });

  const twoClaude = () => partly<AppSettings>({ claudeProviders: [stored('c1'), stored('c2')] });

  it('puts the refreshed provider in place of its entry and shares the settings', async () => {
    const ctx = await started({
      refreshProviderModels: async () => stored('c2', { models: [{ id: 'fresh' }] }),
    });
    const { provider, settings } = await ctx.get().refreshProviderModels(twoClaude(), 'claude', 'c2');
    expect(ctx.calls).toEqual([{ cmd: 'refreshProviderModels', args: ['claude', 'c2'] }]);
    expect(provider.models.map((m) => m.id)).toEqual(['fresh']);
    expect(settings.claudeProviders.map((p) => [p.id, p.models[0].id])).toEqual([
      ['c1', 'm1'],
      ['c2', 'fresh'],
    ]);
    // The store hears of the refresh from the native side's own change.
    expect(ctx.get().settings).not.toBe(settings);
  });

  it('fails on a refresh answer that is no provider and keeps the settings', async () => {
    const ctx = await started({ refreshProviderModels: async () => offContract<ModelProviderConfig>(null) });
    const before = ctx.get().settings;
    await expect(ctx.get().refreshProviderModels(twoClaude(), 'claude', 'c2')).rejects.toThrow(
      '刷新模型列表失败。',
    );
    expect(ctx.get().settings).toBe(before);
  });
});

describe('settings other pages change', () => {
  it('saves a copy on the revision it was read at and follows only newer changes', async () => {
    const ctx = await started({
      loadSettingsRevision: async () => ({ revision: 5 }),
      getSettings: async () => partly<AppSettings>({ externalLinkBrowser: 'default' }),
      updateSettings: async (settings) => ({ revision: 8, settings: settings as AppSettings }),
    });
    const copy = ctx.get().settings;
    ctx.get().applySettingsChange({
      revision: 7,
      settings: partly<AppSettings>({ externalLinkBrowser: 'firefox' }),
    });
    expect(ctx.get().settings?.externalLinkBrowser).toBe('firefox');
    ctx
      .get()
      .applySettingsChange({ revision: 6, settings: partly<AppSettings>({ externalLinkBrowser: 'old' }) });
    expect(ctx.get().settings?.externalLinkBrowser).toBe('firefox');
    // The view's copy from before the change names its own revision, so the store merges on it.
    await ctx.get().writeSettingsList(copy, 'customAgents', []);
    expect(ctx.calls.find((c) => c.cmd === 'updateSettings')?.args[1]).toBe(5);
    expect(ctx.get().settingsRevision).toBe(8);
  });

  it('shows the stored settings again when a save is refused, and says why', async () => {
    let read = 0;
    const ctx = await started({
      getSettings: async () => partly<AppSettings>({ projectRoot: `read ${++read}` }),
      updateSettings: async () => {
        throw new Error('设置已被另一个页面修改，与这次保存冲突（defaultNewWorkspaceCli）');
      },
    });
    await expect(ctx.get().updateSettings(partly<AppSettings>({ projectRoot: 'mine' }))).rejects.toThrow(
      '已被另一个页面修改',
    );
    expect(ctx.get().settings?.projectRoot).toBe(`read ${read}`);
    expect(read).toBe(2);
  });
});
