// The page's model of HTTP model providers: the service types, record normalisation, default
// models and the models text. Shared by the provider settings, the model chat page and the
// browser fallback.
import type { ModelProviderConfig, ModelProviderModel, ServiceType } from '../bridge/contract.gen';
import type { AppSettings } from '../bridge/types';

export type { ModelProviderConfig, ModelProviderModel, ServiceType };

export const SERVICE_TYPES: readonly ServiceType[] = ['openaiCompatible', 'claude', 'gemini'];

type ProviderListKey = 'openaiCompatibleProviders' | 'claudeProviders' | 'geminiProviders';
/** The settings' three provider lists. */
export type ProviderLists = Pick<AppSettings, ProviderListKey>;

export interface ServiceTypeInfo {
  label: string;
  shortLabel: string;
  defaultBaseUrl: string;
  defaultWebsiteUrl: string;
  settingsKey: ProviderListKey;
  defaultModels: ModelProviderModel[];
}

const model = (id: string, label: string): ModelProviderModel => ({ id, name: id, label });

export const SERVICE_TYPE_INFO: Record<ServiceType, ServiceTypeInfo> = {
  openaiCompatible: {
    label: 'OpenAI Compatible',
    shortLabel: 'OpenAI',
    defaultBaseUrl: 'https://api.openai.com/v1',
    defaultWebsiteUrl: 'https://platform.openai.com',
    settingsKey: 'openaiCompatibleProviders',
    defaultModels: [model('gpt-4.1', 'GPT-4.1'), model('gpt-4.1-mini', 'GPT-4.1 Mini')],
  },
  claude: {
    label: 'Claude',
    shortLabel: 'Claude',
    defaultBaseUrl: 'https://api.anthropic.com',
    defaultWebsiteUrl: 'https://console.anthropic.com',
    settingsKey: 'claudeProviders',
    defaultModels: [
      model('claude-sonnet-4-20250514', 'Claude Sonnet 4'),
      model('claude-3-7-sonnet-20250219', 'Claude 3.7 Sonnet'),
    ],
  },
  gemini: {
    label: 'Gemini',
    shortLabel: 'Gemini',
    defaultBaseUrl: 'https://generativelanguage.googleapis.com',
    defaultWebsiteUrl: 'https://aistudio.google.com',
    settingsKey: 'geminiProviders',
    defaultModels: [model('gemini-2.5-pro', 'Gemini 2.5 Pro'), model('gemini-2.5-flash', 'Gemini 2.5 Flash')],
  },
};

export function isServiceType(value: unknown): value is ServiceType {
  return typeof value === 'string' && (SERVICE_TYPES as readonly string[]).includes(value);
}

/** Route and query values name a type; anything else means the first one. */
export function serviceTypeOr(value: unknown): ServiceType {
  return isServiceType(value) ? value : 'openaiCompatible';
}

/** "<prefix>-<uuid>", or milliseconds and a random integer where no UUID source exists. */
export function newId(prefix: string): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ? `${prefix}-${uuid}` : `${prefix}-${Date.now()}-${Math.floor(Math.random() * 100000)}`;
}

const nowIso = () => new Date().toISOString();

function nonBlank(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

function normalizeModel(value: unknown): ModelProviderModel | null {
  if (!value || typeof value !== 'object') return null;
  const entry = value as Record<string, unknown>;
  const id = nonBlank(entry.id) ?? nonBlank(entry.name);
  if (!id) return null;
  return { id, name: nonBlank(entry.name) ?? id, label: nonBlank(entry.label) };
}

const defaultModels = (type: ServiceType) => SERVICE_TYPE_INFO[type].defaultModels.map((m) => ({ ...m }));

export function normalizeProvider(value: unknown, type: ServiceType): ModelProviderConfig | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const entry = value as Record<string, unknown>;
  const info = SERVICE_TYPE_INFO[type];
  const models = Array.isArray(entry.models)
    ? entry.models.map(normalizeModel).filter((m): m is ModelProviderModel => m !== null)
    : [];
  const createdAt = nonBlank(entry.createdAt) ?? nowIso();
  return {
    id: nonBlank(entry.id) ?? newId(`provider-${type}`),
    serviceType: type,
    name: nonBlank(entry.name) ?? `${info.shortLabel} Provider`,
    baseUrl: nonBlank(entry.baseUrl) ?? info.defaultBaseUrl,
    apiKey: typeof entry.apiKey === 'string' ? entry.apiKey : '',
    websiteUrl: typeof entry.websiteUrl === 'string' ? entry.websiteUrl.trim() : info.defaultWebsiteUrl,
    note: typeof entry.note === 'string' ? entry.note : '',
    enabled: entry.enabled === true,
    models: models.length > 0 ? models : defaultModels(type),
    createdAt,
    updatedAt: nonBlank(entry.updatedAt) ?? createdAt,
    lastRefreshedAt: nonBlank(entry.lastRefreshedAt),
  };
}

/** One list of a type; only its first enabled provider stays enabled. */
export function normalizeProviderList(value: unknown, type: ServiceType): ModelProviderConfig[] {
  const list = Array.isArray(value) ? value : [];
  let seenEnabled = false;
  return list
    .map((entry) => normalizeProvider(entry, type))
    .filter((p): p is ModelProviderConfig => p !== null)
    .map((p) => {
      if (!p.enabled) return p;
      if (seenEnabled) return { ...p, enabled: false };
      seenEnabled = true;
      return p;
    });
}

/** The settings with each of the three provider lists normalised; other fields pass through. */
export function normalizeProviderSettings<S extends Partial<Record<ProviderListKey, unknown>>>(
  settings: S,
): Omit<S, ProviderListKey> & ProviderLists {
  return {
    ...settings,
    openaiCompatibleProviders: normalizeProviderList(settings.openaiCompatibleProviders, 'openaiCompatible'),
    claudeProviders: normalizeProviderList(settings.claudeProviders, 'claude'),
    geminiProviders: normalizeProviderList(settings.geminiProviders, 'gemini'),
  };
}

export function providersOf(settings: Partial<ProviderLists>, type: ServiceType): ModelProviderConfig[] {
  return settings[SERVICE_TYPE_INFO[type].settingsKey] ?? [];
}

export function withProviders(
  settings: AppSettings,
  type: ServiceType,
  list: ModelProviderConfig[],
): AppSettings {
  return normalizeProviderSettings({ ...settings, [SERVICE_TYPE_INFO[type].settingsKey]: list });
}

export function enabledProvider(
  settings: Partial<ProviderLists>,
  type: ServiceType,
): ModelProviderConfig | null {
  return providersOf(settings, type).find((p) => p.enabled) ?? null;
}

export function newProvider(type: ServiceType): ModelProviderConfig {
  const info = SERVICE_TYPE_INFO[type];
  const now = nowIso();
  return {
    id: newId(`provider-${type}`),
    serviceType: type,
    name: `${info.shortLabel} Provider`,
    baseUrl: info.defaultBaseUrl,
    apiKey: '',
    websiteUrl: info.defaultWebsiteUrl,
    note: '',
    enabled: false,
    models: defaultModels(type),
    createdAt: now,
    updatedAt: now,
    lastRefreshedAt: null,
  };
}

export function parseModelsText(text: string): ModelProviderModel[] {
  const models: ModelProviderModel[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    const [id, label] = line.split('|').map((part) => part.trim());
    if (!id) continue;
    models.push({ id, name: id, label: label ? label : null });
  }
  return models;
}

export function formatModelsText(models: ModelProviderModel[]): string {
  return models.map((m) => (m.label && m.label.trim() ? `${m.id} | ${m.label}` : m.id)).join('\n');
}

export function maskApiKey(key: string): string {
  if (!key.trim()) return '未填写';
  if (key.length <= 8) return '••••••••';
  return `${key.slice(0, 4)}••••${key.slice(-4)}`;
}

export function providerInitials(name: string): string {
  const words = name.split(/\s+/).filter(Boolean).slice(0, 2);
  return words.length ? words.map((w) => w[0].toUpperCase()).join('') : 'PR';
}

export function refreshTimeText(value: string | null): string {
  const time = value ? new Date(value) : null;
  if (!time || Number.isNaN(time.getTime())) return '未刷新';
  const clock = time.toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false });
  return `${time.toLocaleDateString('zh-CN')} ${clock}`;
}
