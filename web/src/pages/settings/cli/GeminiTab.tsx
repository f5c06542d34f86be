import { useState } from 'react';
import type { AgentCard, AppSettings } from '../../../lib/bridge/types';
import { errorText } from '../../../lib/services/externalFiles';
import {
  GEMINI_MODES,
  GEMINI_SECRET_VARIABLES,
  authReady,
  fieldsFromDraft,
  loadGeminiRecord,
  maskSecret,
  readDraft,
  rebuildDraft,
  storedGeminiRecord,
  withMode,
  writeDraft,
  type GeminiField,
  type GeminiMode,
  type GeminiRecord,
} from './vendorConfig';
import { PluginModels } from './PluginModels';

export const GEMINI_VENDOR_KEY = 'quarrow:gemini-vendor-settings-v1';
// The Gemini CLI's authentication guide, a setting of the page's build.
const GEMINI_AUTH_GUIDE = String(import.meta.env.VITE_QUARROW_GEMINI_AUTH_GUIDE ?? '').trim();

// Gemini secrets live here, in page memory, until the program closes; local storage never holds them.
let geminiInMemory: GeminiRecord | null = null;

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
const field = 'w-full rounded border px-2 py-1 text-sm';

/** Gemini's checks before a run, its authentication fields and its environment draft. */
export function GeminiTab({
  settings,
  agent,
}: {
  settings: AppSettings | null;
  agent: AgentCard | undefined;
}) {
  const [record, setRecord] = useState<GeminiRecord>(() => geminiInMemory ?? loadGeminiRecord(readStored()));
  const [showKey, setShowKey] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [savedAt, setSavedAt] = useState<Date | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const update = (next: GeminiRecord) => {
    geminiInMemory = next;
    setRecord(next);
  };
  const setField = (f: GeminiField, value: string) => {
    const fields = { ...record.fields, [f]: value };
    update({ ...record, fields, envText: rebuildDraft(record.envText, fields) });
  };
  const save = (next: GeminiRecord) => {
    setSaving(true);
    try {
      window.localStorage.setItem(GEMINI_VENDOR_KEY, storedGeminiRecord(next));
      update(next);
      setSavedAt(new Date());
      setError(null);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };
  const saveDraft = () => {
    const vars = readDraft(record.envText);
    save({ ...record, envText: writeDraft(vars), fields: fieldsFromDraft(vars) });
  };
  const providers = (settings?.geminiProviders ?? []).filter(Boolean);
  const enabledProvider = providers.find((p) => p.enabled);
  const runtime = agent?.runtime;
  const mode = record.authMode;
  const checks = [
    {
      id: 'runtime',
      label: 'CLI 运行时',
      message: runtime?.installed ? runtime.version?.trim() || 'Gemini CLI 已安装' : '未检测到 Gemini CLI',
      pass: runtime?.installed === true,
    },
    {
      id: 'auth-mode',
      label: '认证模式',
      message:
        mode === 'login_google'
          ? '使用 Gemini CLI 默认 Google 登录'
          : mode === 'custom'
            ? '自定义 Gemini 兼容网关'
            : mode === 'gemini_api_key'
              ? '使用 API Key 认证'
              : '使用 Vertex AI 认证',
      pass: true,
    },
    {
      id: 'auth-config',
      label: '认证字段',
      message: authReady(record) ? '关键认证字段已填写' : '关键认证字段尚未填写完整',
      pass: authReady(record),
    },
    {
      id: 'provider',
      label: '启用 Provider',
      message: enabledProvider?.name ?? '当前没有启用 Gemini provider',
      pass: enabledProvider !== undefined,
    },
  ];
  const vars = readDraft(record.envText);
  const hasSecret = GEMINI_SECRET_VARIABLES.some((n) => vars.get(n));
  const draftShown =
    showKey || !hasSecret
      ? record.envText
      : record.envText
          .split('\n')
          .map((line) => {
            const eq = line.indexOf('=');
            const key = eq > 0 ? line.slice(0, eq).trim() : '';
            return GEMINI_SECRET_VARIABLES.includes(key)
              ? `${key}=${maskSecret(line.slice(eq + 1).trim())}`
              : line;
          })
          .join('\n');
  const keyField: GeminiField = mode === 'vertex_api_key' ? 'googleApiKey' : 'geminiApiKey';
  const input = (id: GeminiField, label: string, placeholder: string, secret = false) => (
    <div key={id}>
      <label htmlFor={`gemini-${id}`} className="block text-xs font-medium">
        {label}
      </label>
      <div className="flex gap-1">
        <input
          id={`gemini-${id}`}
          type={secret && !showKey ? 'password' : 'text'}
          autoComplete="off"
          className={field}
          placeholder={placeholder}
          value={record.fields[id]}
          onChange={(e) => setField(id, e.target.value)}
        />
        {secret && (
          <button type="button" className={button} onClick={() => setShowKey(!showKey)}>
            {showKey ? '隐藏' : '显示'}
          </button>
        )}
      </div>
    </div>
  );
  return (
    <div className="space-y-3">
      <PluginModels cli="gemini" />
      <div className="space-y-1 rounded-xl border bg-white p-3">
        <div className="flex items-center">
          <h2 className="flex-1 font-medium">运行前检查 ({checks.length})</h2>
          <button
            type="button"
            className={button}
            onClick={() => {
              setRefreshing(true);
              setTimeout(() => setRefreshing(false), 300);
            }}
          >
            刷新
          </button>
        </div>
        {checks.length === 0 ? (
          <p className="text-sm">{refreshing ? '正在刷新预检...' : '当前还没有可显示的预检项。'}</p>
        ) : (
          checks.map((c) => (
            <div key={c.id} className="flex gap-2 text-sm" title={c.message}>
              <span className="w-28">{c.label}</span>
              <span className="flex-1 text-gray-700">{c.message}</span>
              <span className={c.pass ? 'text-green-800' : 'text-red-700'}>{c.pass ? 'PASS' : 'FAIL'}</span>
            </div>
          ))
        )}
      </div>
      <div className="space-y-2 rounded-xl border bg-white p-3">
        <div className="flex items-center gap-2">
          <h2 className="flex-1 font-medium">认证配置</h2>
          <button
            type="button"
            className={button}
            disabled={!GEMINI_AUTH_GUIDE}
            onClick={() => window.open(GEMINI_AUTH_GUIDE, '_blank', 'noopener,noreferrer')}
          >
            文档
          </button>
          <button
            type="button"
            className={button}
            disabled={saving}
            onClick={() => save({ ...record, envText: rebuildDraft(record.envText, record.fields) })}
          >
            {saving ? '保存中...' : '保存配置'}
          </button>
        </div>
        <div>
          <label htmlFor="gemini-mode" className="block text-xs font-medium">
            认证模式
          </label>
          <select
            id="gemini-mode"
            className={field}
            value={mode}
            onChange={(e) => update(withMode(record, e.target.value as GeminiMode))}
          >
            {GEMINI_MODES.map((m) => (
              <option key={m.id} value={m.id}>
                {m.label}
              </option>
            ))}
          </select>
        </div>
        {mode === 'custom' && input('apiBaseUrl', 'GOOGLE_GEMINI_BASE_URL', 'https://gateway.example.com')}
        {(mode === 'custom' || mode === 'gemini_api_key' || mode === 'vertex_api_key') &&
          input(keyField, mode === 'vertex_api_key' ? 'GOOGLE_API_KEY' : 'GEMINI_API_KEY', 'AIza...', true)}
        {mode.startsWith('vertex') &&
          input('googleCloudProject', 'GOOGLE_CLOUD_PROJECT', 'my-gcp-project-id')}
        {mode.startsWith('vertex') &&
          input('googleCloudLocation', 'GOOGLE_CLOUD_LOCATION', 'global / us-central1')}
        {mode === 'vertex_service_account' &&
          input(
            'googleApplicationCredentials',
            'GOOGLE_APPLICATION_CREDENTIALS',
            '/home/me/.config/gcloud/service-account.json',
          )}
      </div>
      <div className="space-y-2 rounded-xl border bg-white p-3">
        <label htmlFor="gemini-draft" className="block font-medium">
          环境变量草稿
        </label>
        <textarea
          id="gemini-draft"
          rows={6}
          className={`${field} font-mono`}
          readOnly={!showKey && hasSecret}
          placeholder={'GEMINI_API_KEY=...\nGEMINI_MODEL=gemini-3-pro-preview'}
          value={draftShown}
          onChange={(e) => update({ ...record, envText: e.target.value })}
        />
        <button type="button" className={button} disabled={saving} onClick={saveDraft}>
          {saving ? '保存中...' : '保存环境变量'}
        </button>
      </div>
      {error && <p className="text-sm text-red-700">{error}</p>}
      {savedAt && <p className="text-xs text-gray-700">上次保存于 {savedAt.toLocaleString('zh-CN')}</p>}
    </div>
  );
}

function readStored(): string | null {
  try {
    return window.localStorage.getItem(GEMINI_VENDOR_KEY);
  } catch {
    return null;
  }
}
