import { describe, expect, it } from 'vitest';
import type { CustomAgentConfig, CustomPromptTemplate } from '../../../lib/bridge/types';
import { partly } from '../../../lib/partly';
import { applyAgentImport, applyPromptImport, promptCommand, readAgentImport } from './libraryExchange';
import {
  claudeSummary,
  codexSummary,
  loadGeminiRecord,
  maskCredentials,
  maskSecret,
  storedGeminiRecord,
  withMode,
} from './vendorConfig';

const agent = (id: string, name: string, createdAt = 1): CustomAgentConfig => ({
  id,
  name,
  prompt: null,
  icon: 'avatar-scout-01',
  createdAt,
});

describe('agent exchange', () => {
  const stored = [agent('a1', 'Reviewer', 5), agent('a2', 'Writer', 6)];
  const file = JSON.stringify([
    { id: 'a1', name: 'Reviewer', prompt: ' check ' },
    { name: ' ' },
    { name: 'Fresh' },
    7,
  ]);

  it('reads entries as updates or new ones, dropping those without a name', () => {
    const items = readAgentImport(file, stored, 100);
    expect(items.map((i) => [i.incoming.name, i.status, i.incoming.prompt])).toEqual([
      ['Reviewer', 'update', 'check'],
      ['Fresh', 'new', null],
    ]);
    expect(items[1].incoming.id).not.toBe('');
    expect(readAgentImport('{"id":"x","name":"one"}', stored)).toEqual([]);
  });

  it('gives a repeated id inside one file a new id', () => {
    const items = readAgentImport(
      JSON.stringify([
        { id: 'dup', name: 'A' },
        { id: 'dup', name: 'B' },
      ]),
      [],
    );
    expect(new Set(items.map((i) => i.incoming.id)).size).toBe(2);
  });

  it('duplicates twice as " Copy" and " Copy 2"', () => {
    const once = applyAgentImport(stored, readAgentImport(file, stored).slice(0, 1), 'duplicate');
    const twice = applyAgentImport(once, readAgentImport(file, once).slice(0, 1), 'duplicate');
    expect(twice.map((a) => a.name)).toEqual(['Reviewer Copy 2', 'Reviewer Copy', 'Reviewer', 'Writer']);
  });

  it('overwrites in place and keeps the stored createdAt; skip changes nothing', () => {
    const items = readAgentImport(file, stored).slice(0, 1);
    const over = applyAgentImport(stored, items, 'overwrite');
    expect(over[0]).toMatchObject({ id: 'a1', prompt: 'check', createdAt: 5 });
    expect(over).toHaveLength(2);
    expect(applyAgentImport(stored, items, 'skip')).toEqual(stored);
  });
});

describe('prompt exchange', () => {
  const t = (name: string, scope: string, workspaceId: string | null): CustomPromptTemplate =>
    partly<CustomPromptTemplate>({
      id: `${name}-${scope}-${workspaceId}`,
      name,
      content: 'old',
      scope,
      workspaceId,
      createdAt: 1,
      updatedAt: 1,
    });
  const stored = [t('review', 'global', null), t('ship', 'workspace', 'w1')];

  it('updates a global template of the same name in place and adds a workspace one of that name', () => {
    const pasted = JSON.stringify({
      format: 'something-else',
      prompts: [
        { name: 'review', content: 'new', scope: 'global' },
        { name: 'review', content: 'ws', scope: 'workspace' },
      ],
    });
    const applied = applyPromptImport(pasted, stored, 'w1', 50);
    if ('error' in applied) throw new Error(applied.error);
    expect(applied.list.map((x) => [x.name, x.scope, x.content, x.workspaceId])).toEqual([
      ['review', 'workspace', 'ws', 'w1'],
      ['review', 'global', 'new', null],
      ['ship', 'workspace', 'old', 'w1'],
    ]);
    expect(applied.list[1]).toMatchObject({ id: 'review-global-null', createdAt: 1, updatedAt: 50 });
  });

  it.each([
    ['not json', '导入 JSON 格式无效。'],
    ['{"prompts": []}', '没有可导入的提示词。'],
  ])('refuses %s', (pasted, error) => {
    expect(applyPromptImport(pasted, stored, 'w1')).toEqual({ error });
  });

  it('shows the prompts: prefix once', () => {
    expect(promptCommand('prompts:fix', null)).toBe('/prompts:fix');
    expect(promptCommand('fix', 'LANG=""')).toBe('/prompts:fix LANG=""');
  });
});

describe('vendor files', () => {
  it.each([
    ['', '未配置'],
    ['12345678', '••••••••'],
    ['sk-ant-0123456789abcdefghijklmnopqrstuvw', 'sk-a••••••vw'],
  ])('masks %s', (secret, shown) => {
    expect(maskSecret(secret)).toBe(shown);
  });

  it('masks nested tokens and a numeric api_key in a credential file', () => {
    const masked = JSON.parse(
      maskCredentials(
        JSON.stringify({
          OPENAI_API_KEY: 'sk-1234567890abcdef',
          api_key: 42,
          tokens: {
            access_token: 'abcdefghijklmnop',
            refreshToken: 'short',
            id_token: 'x'.repeat(20),
            account_id: 'acct',
          },
        }),
      ),
    ) as Record<string, unknown>;
    expect(masked).toEqual({
      OPENAI_API_KEY: 'sk-1••••••ef',
      api_key: '***',
      tokens: {
        access_token: 'abcd••••••op',
        refreshToken: '•••••',
        id_token: 'xxxx••••••xx',
        account_id: 'acct',
      },
    });
    expect(maskCredentials('api_key: "abcdefghijkl" other')).toBe('api_key: "abcd••••••kl" other');
  });

  it('counts a Claude settings file only when it is an object, and reads its model', () => {
    expect(claudeSummary('[1]').counts).toBe(false);
    const summary = claudeSummary(
      JSON.stringify({ env: { ANTHROPIC_MODEL: 'sonnet-x' }, availableModels: ['a', ' '] }),
    );
    expect(summary.fields.map((f) => f.value)).toEqual(['sonnet-x', 'Anthropic 官方默认', '未配置', '1 个']);
  });

  it('reads the first model of config.toml, never model_provider as the model', () => {
    const fields = codexSummary('model_provider = "fake"\n[profiles.deep]\nmodel = \'o3\'\n', {
      exists: true,
      content: '{"a":1,"b":2}',
    });
    expect(fields.map((f) => f.value)).toEqual([
      'o3',
      'fake',
      '未在 config.toml 中声明',
      'auth.json 已存在 · 2 个顶层键',
    ]);
  });
});

describe('the Gemini record', () => {
  it('loads older variable names, infers the mode and skips "=" and "#" lines', () => {
    const record = loadGeminiRecord(
      JSON.stringify({
        envText: '# note\n=x\nGEMINI_BASE_URL=https://g\nGOOGLE_GEMINI_API_KEY=k1\n',
        authMode: 'bogus',
      }),
    );
    expect(record.authMode).toBe('custom');
    expect(record.fields).toMatchObject({ apiBaseUrl: 'https://g', geminiApiKey: 'k1' });
    const next = withMode(record, 'custom');
    expect(next.envText).toBe('GEMINI_API_KEY=k1\nGOOGLE_GEMINI_BASE_URL=https://g');
  });

  it('clears what a new mode does not keep, from the fields and the draft', () => {
    const record = loadGeminiRecord(
      JSON.stringify({
        envText: 'GOOGLE_API_KEY=g\nGOOGLE_CLOUD_PROJECT=p\nGOOGLE_CLOUD_LOCATION=l\nGEMINI_MODEL=m',
        authMode: 'vertex_api_key',
      }),
    );
    const custom = withMode(record, 'custom');
    expect(custom.fields).toMatchObject({
      googleApiKey: '',
      googleCloudProject: '',
      googleCloudLocation: '',
      model: 'm',
    });
    expect(custom.envText).toBe('GEMINI_MODEL=m');
  });

  it('keeps the secrets out of what local storage gets', () => {
    const record = loadGeminiRecord(JSON.stringify({ envText: 'GEMINI_API_KEY=secret-1\nGEMINI_MODEL=m' }));
    const stored = storedGeminiRecord(record);
    expect(stored).not.toContain('secret-1');
    expect(loadGeminiRecord(stored).fields.model).toBe('m');
  });
});
