// The vendor section's readers: the CLIs' own files summarised, credentials masked, and the
// Gemini draft and its modes.

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' && v.trim() ? v.trim() : null);

export function maskSecret(value: string | null | undefined): string {
  const v = value ?? '';
  if (!v.trim()) return '未配置';
  if (v.length <= 8) return '•'.repeat(v.length);
  return `${v.slice(0, 4)}••••••${v.slice(-2)}`;
}

const SECRET_NAME = /access[_-]?token|refresh[_-]?token|id[_-]?token|api[_-]?key|password|secret/i;

function maskValue(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(maskValue);
  if (!isObject(value)) return value;
  return Object.fromEntries(
    Object.entries(value).map(([k, v]) => [
      k,
      SECRET_NAME.test(k) ? (typeof v === 'string' ? maskSecret(v) : '***') : maskValue(v),
    ]),
  );
}

/** A credential file for display: secret members masked at every depth. */
export function maskCredentials(content: string): string {
  if (!content.trim()) return content;
  try {
    return JSON.stringify(maskValue(JSON.parse(content)), null, 2);
  } catch {
    return content.replace(
      /("?)((?:access[_-]?token|refresh[_-]?token|id[_-]?token|api[_-]?key|password|secret)[A-Za-z_-]*)\1(\s*:\s*)"([^"]*)"/gi,
      (_m, q: string, name: string, colon: string, value: string) =>
        `${q}${name}${q}${colon}"${maskSecret(value)}"`,
    );
  }
}

export interface SummaryField {
  label: string;
  value: string;
  set: boolean;
  tone?: 'success' | 'warning';
}

export function claudeSummary(content: string | null): { counts: boolean; fields: SummaryField[] } {
  let doc: unknown;
  try {
    doc = content ? JSON.parse(content) : null;
  } catch {
    doc = null;
  }
  if (!isObject(doc)) return { counts: false, fields: [] };
  const env = isObject(doc.env) ? doc.env : {};
  const model = text(doc.model) ?? text(env.ANTHROPIC_MODEL) ?? text(env.ANTHROPIC_DEFAULT_SONNET_MODEL);
  const base = text(env.ANTHROPIC_BASE_URL);
  const token = text(env.ANTHROPIC_AUTH_TOKEN);
  const models = Array.isArray(doc.availableModels) ? doc.availableModels.filter((m) => text(m)).length : 0;
  return {
    counts: true,
    fields: [
      { label: '主模型', value: model ?? '跟随 Claude CLI 默认', set: model !== null },
      { label: 'API Base URL', value: base ?? 'Anthropic 官方默认', set: base !== null },
      { label: '认证 Token', value: token ? maskSecret(token) : '未配置', set: token !== null },
      {
        label: '可选模型',
        value: models > 0 ? `${models} 个` : '未在 settings.json 中声明',
        set: models > 0,
      },
    ],
  };
}

/** The first `key = "value"` (or single quotes) anywhere in a TOML text. */
export function tomlValue(toml: string, key: string): string | null {
  const escaped = key.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = new RegExp(`^\\s*${escaped}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'm').exec(toml);
  return match ? (match[1] ?? match[2]) : null;
}

export function codexSummary(config: string, auth: { exists: boolean; content: string }): SummaryField[] {
  const model = tomlValue(config, 'model');
  const provider = tomlValue(config, 'model_provider') ?? tomlValue(config, 'provider');
  const base = tomlValue(config, 'base_url');
  let authText = '未发现 auth.json';
  let tone: 'success' | 'warning' = 'warning';
  if (auth.exists && auth.content.trim()) {
    tone = 'success';
    authText = 'auth.json 已存在';
    try {
      const doc: unknown = JSON.parse(auth.content);
      const keys = isObject(doc) ? Object.keys(doc).length : 0;
      if (keys > 0) authText += ` · ${keys} 个顶层键`;
    } catch {
      // Not JSON: only its presence is told.
    }
  }
  return [
    { label: '默认模型', value: model ?? '跟随 Codex CLI 默认', set: model !== null },
    { label: 'Provider 标识', value: provider ?? '默认 provider', set: provider !== null },
    { label: 'Base URL', value: base ?? '未在 config.toml 中声明', set: base !== null },
    { label: 'Auth 配置', value: authText, set: tone === 'success', tone },
  ];
}

// ---- Gemini ----

export const GEMINI_MODES = [
  {
    id: 'custom',
    label: '自定义网关',
    keeps: ['apiBaseUrl', 'geminiApiKey'],
    needs: ['apiBaseUrl', 'geminiApiKey'],
  },
  { id: 'login_google', label: 'Google 登录', keeps: [], needs: [] },
  { id: 'gemini_api_key', label: 'Gemini API Key', keeps: ['geminiApiKey'], needs: ['geminiApiKey'] },
  {
    id: 'vertex_adc',
    label: 'Vertex AI (ADC)',
    keeps: ['googleCloudProject', 'googleCloudLocation'],
    needs: ['googleCloudProject'],
  },
  {
    id: 'vertex_service_account',
    label: 'Vertex Service Account',
    keeps: ['googleCloudProject', 'googleCloudLocation', 'googleApplicationCredentials'],
    needs: ['googleApplicationCredentials', 'googleCloudProject'],
  },
  {
    id: 'vertex_api_key',
    label: 'Vertex API Key',
    keeps: ['googleApiKey', 'googleCloudProject', 'googleCloudLocation'],
    needs: ['googleApiKey', 'googleCloudProject'],
  },
] as const;

export type GeminiMode = (typeof GEMINI_MODES)[number]['id'];
export type GeminiField =
  | 'apiBaseUrl'
  | 'geminiApiKey'
  | 'googleApiKey'
  | 'googleCloudProject'
  | 'googleCloudLocation'
  | 'googleApplicationCredentials'
  | 'model';

export const GEMINI_VARIABLES: Record<GeminiField, { name: string; older?: string }> = {
  apiBaseUrl: { name: 'GOOGLE_GEMINI_BASE_URL', older: 'GEMINI_BASE_URL' },
  geminiApiKey: { name: 'GEMINI_API_KEY', older: 'GOOGLE_GEMINI_API_KEY' },
  googleApiKey: { name: 'GOOGLE_API_KEY' },
  googleCloudProject: { name: 'GOOGLE_CLOUD_PROJECT', older: 'GOOGLE_CLOUD_PROJECT_ID' },
  googleCloudLocation: { name: 'GOOGLE_CLOUD_LOCATION' },
  googleApplicationCredentials: { name: 'GOOGLE_APPLICATION_CREDENTIALS' },
  model: { name: 'GEMINI_MODEL' },
};
export const GEMINI_SECRET_VARIABLES = ['GEMINI_API_KEY', 'GOOGLE_GEMINI_API_KEY', 'GOOGLE_API_KEY'];
const FIELDS = Object.keys(GEMINI_VARIABLES) as GeminiField[];

export interface GeminiRecord {
  enabled: boolean;
  envText: string;
  authMode: GeminiMode;
  fields: Record<GeminiField, string>;
}

export const emptyFields = (): Record<GeminiField, string> =>
  Object.fromEntries(FIELDS.map((f) => [f, ''])) as Record<GeminiField, string>;

export function readDraft(envText: string): Map<string, string> {
  const vars = new Map<string, string>();
  for (const raw of envText.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const eq = line.indexOf('=');
    if (eq < 1) continue;
    const key = line.slice(0, eq).trim();
    if (key) vars.set(key, line.slice(eq + 1).trim());
  }
  return vars;
}

export function writeDraft(vars: Map<string, string>): string {
  return [...vars.entries()]
    .filter(([k]) => k.trim())
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([k, v]) => `${k}=${v}`)
    .join('\n');
}

export function fieldsFromDraft(vars: Map<string, string>): Record<GeminiField, string> {
  const fields = emptyFields();
  for (const f of FIELDS) {
    const { name, older } = GEMINI_VARIABLES[f];
    fields[f] =
      [vars.get(name), older ? vars.get(older) : undefined].map((v) => v?.trim() ?? '').find(Boolean) ?? '';
  }
  return fields;
}

export function inferredMode(f: Record<GeminiField, string>): GeminiMode {
  if (f.apiBaseUrl) return 'custom';
  if (f.geminiApiKey) return 'gemini_api_key';
  if (f.googleApiKey) return 'vertex_api_key';
  if (f.googleApplicationCredentials) return 'vertex_service_account';
  if (f.googleCloudProject || f.googleCloudLocation) return 'vertex_adc';
  return 'login_google';
}

/** The draft with every field's variable set (or removed when blank) and the older names gone. */
export function rebuildDraft(envText: string, fields: Record<GeminiField, string>): string {
  const vars = readDraft(envText);
  for (const f of FIELDS) {
    const { name, older } = GEMINI_VARIABLES[f];
    if (older) vars.delete(older);
    const value = fields[f].trim();
    if (value) vars.set(name, value);
    else vars.delete(name);
  }
  return writeDraft(vars);
}

export function withMode(record: GeminiRecord, mode: GeminiMode): GeminiRecord {
  const keeps = new Set<string>(GEMINI_MODES.find((m) => m.id === mode)?.keeps ?? []);
  const fields = { ...record.fields };
  for (const f of FIELDS) if (f !== 'model' && !keeps.has(f)) fields[f] = '';
  return { ...record, authMode: mode, fields, envText: rebuildDraft(record.envText, fields) };
}

const isMode = (v: unknown): v is GeminiMode => GEMINI_MODES.some((m) => m.id === v);

/** The stored record: fields come from its draft only, the mode from it when valid. */
export function loadGeminiRecord(stored: string | null): GeminiRecord {
  let value: unknown;
  try {
    value = stored ? JSON.parse(stored) : null;
  } catch {
    value = null;
  }
  if (!isObject(value))
    return { enabled: true, envText: '', authMode: 'login_google', fields: emptyFields() };
  const vars = readDraft(typeof value.envText === 'string' ? value.envText : '');
  const fields = fieldsFromDraft(vars);
  return {
    enabled: value.enabled !== false,
    envText: writeDraft(vars),
    authMode: isMode(value.authMode) ? value.authMode : inferredMode(fields),
    fields,
  };
}

/** What goes to local storage: secrets stay in page memory, out of the stored record. */
export function storedGeminiRecord(record: GeminiRecord): string {
  const vars = readDraft(record.envText);
  for (const name of GEMINI_SECRET_VARIABLES) vars.delete(name);
  const { geminiApiKey: _a, googleApiKey: _b, ...rest } = record.fields;
  void _a;
  void _b;
  return JSON.stringify({
    enabled: record.enabled,
    envText: writeDraft(vars),
    authMode: record.authMode,
    ...rest,
    geminiApiKey: '',
    googleApiKey: '',
  });
}

export function authReady(record: GeminiRecord): boolean {
  const needs: readonly string[] = GEMINI_MODES.find((m) => m.id === record.authMode)?.needs ?? [];
  return needs.every((f) => record.fields[f as GeminiField]?.trim());
}
