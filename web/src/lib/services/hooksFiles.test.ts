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
    fake.readExternalAbsoluteFile.mockResolvedValue(config);
    const patch = (toml: string) => (toml === 'on\n' ? toml : `${toml}on\n`);
    await writeHooksFile('/p/hooks.json', '{}', { path: '/p/config.toml', patch });
    const writes = fake.writeExternalAbsoluteFile.mock.calls;
    expect(writes[0]).toEqual(['/p/hooks.json', '{}']);
    expect(writes.slice(1)).toEqual(rewritten ? [['/p/config.toml', patch(config.content)]] : []);
  });

  it('reads no configuration when none is given', async () => {
    await writeHooksFile('/p/hooks.json', '{}', null);
    expect(fake.readExternalAbsoluteFile).not.toHaveBeenCalled();
    expect(fake.writeExternalAbsoluteFile.mock.calls).toEqual([['/p/hooks.json', '{}']]);
  });
});
