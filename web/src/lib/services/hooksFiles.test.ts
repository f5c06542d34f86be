import { afterEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({
  getCodexConfigPath: vi.fn(),
  getClaudeSettingsPath: vi.fn(),
  getGeminiSettingsPath: vi.fn(),
  readExternalAbsoluteFile: vi.fn(),
  writeExternalAbsoluteFile: vi.fn(),
}));
vi.mock('../bridge', () => ({ bridge: fake }));

import { userHooksFile, writeHooksFile } from './hooksFiles';

afterEach(() => vi.resetAllMocks());

describe('hooks files', () => {
  it('reads a failed or empty path answer as no user file', async () => {
    fake.getClaudeSettingsPath.mockResolvedValue('/home/u/.claude/settings.json');
    fake.getCodexConfigPath.mockRejectedValue(new Error('no runtime'));
    fake.getGeminiSettingsPath.mockResolvedValue('');
    expect(await userHooksFile('claude')).toBe('/home/u/.claude/settings.json');
    expect(await userHooksFile('codex')).toBeNull();
    expect(await userHooksFile('gemini')).toBeNull();
  });

  it.each([
    ['a missing config, even one the patch leaves as it is', { exists: false, content: 'on\n' }, true],
    ['a config the patch changes', { exists: true, content: 'model = "x"\n' }, true],
    ['a config the patch leaves as it is', { exists: true, content: 'on\n' }, false],
  ])('writes the hooks file first, then %s', async (_, config, rewritten) => {
    const version = config.exists ? 'v-config' : null;
    fake.readExternalAbsoluteFile.mockResolvedValue({ ...config, version });
    fake.writeExternalAbsoluteFile.mockResolvedValue({ version: 'v-new' });
    const patch = (toml: string) => (toml === 'on\n' ? toml : `${toml}on\n`);
    expect(await writeHooksFile('/p/hooks.json', '{}', 'v-read', { path: '/p/config.toml', patch })).toBe(
      'v-new',
    );
    const writes = fake.writeExternalAbsoluteFile.mock.calls;
    expect(writes[0]).toEqual(['/p/hooks.json', '{}', 'v-read']);
    expect(writes.slice(1)).toEqual(rewritten ? [['/p/config.toml', patch(config.content), version]] : []);
  });

  it('reads no configuration when none is given', async () => {
    fake.writeExternalAbsoluteFile.mockResolvedValue({ version: 'v-new' });
    await writeHooksFile('/p/hooks.json', '{}', null, null);
    expect(fake.readExternalAbsoluteFile).not.toHaveBeenCalled();
    expect(fake.writeExternalAbsoluteFile.mock.calls).toEqual([['/p/hooks.json', '{}', null]]);
  });
});
