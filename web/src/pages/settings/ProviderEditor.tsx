import { useEffect, useState, type ReactNode } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router-dom';
import type { AppSettings } from '../../lib/bridge/types';
import { usePageStore } from '../../lib/store/store';
import { failureText } from '../../lib/store/modelChat/modelChatData';
import {
  SERVICE_TYPE_INFO,
  formatModelsText,
  newProvider,
  parseModelsText,
  providersOf,
  serviceTypeOr,
  withProviders,
  type ModelProviderConfig,
  type ServiceType,
} from '../../lib/providers';

const BASE_URL_HINTS: Record<ServiceType, string> = {
  openaiCompatible: 'OpenAI Compatible 通常填写根域名或 /v1 根路径。',
  claude: 'Claude provider 通常填写 Anthropic API 根域名。',
  gemini: 'Gemini provider 通常填写 Google Generative Language API 根域名。',
};

function Field({
  id,
  label,
  hint,
  children,
}: {
  id: string;
  label: string;
  hint?: string;
  children: ReactNode;
}) {
  return (
    <div className="space-y-1">
      <label htmlFor={id} className="block text-sm font-medium">
        {label}
      </label>
      {children}
      {hint && <p className="text-xs text-gray-600">{hint}</p>}
    </div>
  );
}

const input = 'w-full rounded border px-2 py-1 text-sm';

export function ProviderEditor() {
  const params = useParams();
  const [query] = useSearchParams();
  const navigate = useNavigate();
  const type = serviceTypeOr(params.providerId ? params.serviceType : query.get('serviceType'));
  const providerId = params.providerId ? decodeURIComponent(params.providerId) : null;
  const isNew = providerId === null;
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [form, setForm] = useState<ModelProviderConfig | null>(null);
  const [modelsText, setModelsText] = useState('');
  const [loaded, setLoaded] = useState(false);
  const [busy, setBusy] = useState<'save' | 'refresh' | 'delete' | null>(null);
  const [showKey, setShowKey] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const readProviderSettings = usePageStore((s) => s.readProviderSettings);
  const writeProviderSettings = usePageStore((s) => s.writeProviderSettings);
  const refreshProviderModels = usePageStore((s) => s.refreshProviderModels);

  useEffect(() => {
    readProviderSettings()
      .then((s) => {
        setSettings(s);
        const provider = isNew ? newProvider(type) : providersOf(s, type).find((p) => p.id === providerId);
        if (!provider) throw new Error('Provider 不存在，可能已经被删除。');
        setForm(provider);
        setModelsText(formatModelsText(provider.models));
      })
      .catch((e: unknown) => setError(failureText(e, '加载 provider 详情失败。')))
      .finally(() => setLoaded(true));
  }, [isNew, type, providerId, readProviderSettings]);

  const backToList = () => navigate(`/settings/model-providers?serviceType=${type}`);
  const edit = (change: Partial<ModelProviderConfig>) =>
    setForm((f) => (f ? { ...f, ...change, updatedAt: new Date().toISOString() } : f));
  const begin = (action: 'save' | 'refresh' | 'delete') => {
    setBusy(action);
    setError(null);
    setNotice(null);
  };

  const save = async () => {
    if (!settings || !form) return;
    begin('save');
    const mine = { ...form, updatedAt: new Date().toISOString() };
    const list = providersOf(settings, type);
    const next = isNew ? [mine, ...list] : list.map((p) => (p.id === form.id ? mine : p));
    try {
      const saved = await writeProviderSettings(withProviders(settings, type, next), settings);
      setSettings(saved);
      const stored = providersOf(saved, type).find((p) => p.id === form.id);
      if (stored) {
        setForm(stored);
        setModelsText(formatModelsText(stored.models));
      }
      setNotice('Provider 配置已保存。');
      backToList();
    } catch (e) {
      setError(failureText(e, '保存 provider 失败。'));
    } finally {
      setBusy(null);
    }
  };

  const refresh = async () => {
    if (!settings || !form) return;
    if (isNew) return setError('请先保存 provider，再刷新模型列表。');
    begin('refresh');
    try {
      const { provider, settings: next } = await refreshProviderModels(settings, type, form.id);
      setSettings(next);
      setForm(provider);
      setModelsText(formatModelsText(provider.models));
      setNotice(`已拉取 ${provider.models.length} 个模型。`);
    } catch (e) {
      setError(failureText(e, '刷新模型列表失败。'));
    } finally {
      setBusy(null);
    }
  };

  const remove = async () => {
    if (!settings || !form || isNew) return;
    begin('delete');
    try {
      await writeProviderSettings(
        withProviders(
          settings,
          type,
          providersOf(settings, type).filter((p) => p.id !== form.id),
        ),
        settings,
      );
      backToList();
    } catch (e) {
      setError(failureText(e, '删除 provider 失败。'));
    } finally {
      setBusy(null);
    }
  };

  const frame = 'settings-model-provider-editor';
  if (!loaded) return <section data-route-frame={frame}>正在加载 provider 编辑页...</section>;
  if (!form)
    return (
      <section data-route-frame={frame} className="p-4 text-red-700">
        {error ?? 'Provider 加载失败。'}
      </section>
    );
  const info = SERVICE_TYPE_INFO[type];
  const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
  return (
    <section className="space-y-3 p-4" data-route-frame={frame}>
      <header className="flex flex-wrap items-center gap-2">
        <button type="button" className={button} onClick={backToList}>
          返回列表
        </button>
        <div className="flex-1">
          <h1 className="text-lg font-semibold">{isNew ? '新增 Provider' : form.name}</h1>
          <p className="text-xs text-gray-600">
            {info.label} • {isNew ? '新建模式' : '编辑模式'}
          </p>
        </div>
        {!isNew && (
          <>
            <button
              type="button"
              className={button}
              disabled={busy === 'refresh'}
              onClick={() => void refresh()}
            >
              刷新模型列表
            </button>
            <button
              type="button"
              className={button}
              disabled={busy === 'delete'}
              onClick={() => void remove()}
            >
              删除 Provider
            </button>
          </>
        )}
        <button type="button" className={button} onClick={backToList}>
          取消并返回
        </button>
        <button
          type="button"
          className="rounded bg-blue-700 px-2 py-1 text-sm text-white disabled:opacity-50"
          disabled={busy === 'save'}
          title={busy === 'save' ? '保存中...' : undefined}
          onClick={() => void save()}
        >
          保存并返回
        </button>
      </header>
      <Field id="provider-name" label="Provider Name">
        <input
          id="provider-name"
          className={input}
          placeholder="Acme AI Gateway"
          value={form.name}
          onChange={(e) => edit({ name: e.target.value })}
        />
      </Field>
      <Field id="provider-website" label="Website URL">
        <input
          id="provider-website"
          className={input}
          placeholder="https://example.com"
          value={form.websiteUrl}
          onChange={(e) => edit({ websiteUrl: e.target.value })}
        />
      </Field>
      <Field id="provider-base-url" label="Base URL" hint={BASE_URL_HINTS[type]}>
        <input
          id="provider-base-url"
          className={input}
          placeholder={info.defaultBaseUrl}
          value={form.baseUrl}
          onChange={(e) => edit({ baseUrl: e.target.value })}
        />
      </Field>
      <Field id="provider-api-key" label="API Key" hint="只保存在本地设置中，模型对话页会直接读取这里。">
        <div className="flex gap-1">
          <input
            id="provider-api-key"
            type={showKey ? 'text' : 'password'}
            autoComplete="off"
            className={input}
            placeholder="sk-..."
            value={form.apiKey}
            onChange={(e) => edit({ apiKey: e.target.value })}
          />
          <button type="button" className={button} onClick={() => setShowKey(!showKey)}>
            {showKey ? '隐藏 API Key' : '显示 API Key'}
          </button>
        </div>
      </Field>
      <Field
        id="provider-models"
        label="Models"
        hint="每行一个模型，可写成 `model-id` 或 `model-id | Label`。"
      >
        <textarea
          id="provider-models"
          rows={10}
          className={input}
          placeholder={'gpt-4.1 | GPT-4.1\nclaude-sonnet-4-20250514 | Claude Sonnet 4'}
          value={modelsText}
          onChange={(e) => {
            setModelsText(e.target.value);
            edit({ models: parseModelsText(e.target.value) });
          }}
        />
      </Field>
      <Field id="provider-note" label="Note">
        <textarea
          id="provider-note"
          rows={4}
          className={input}
          placeholder="例如：公司内网代理，主要给轻量问答使用。"
          value={form.note}
          onChange={(e) => edit({ note: e.target.value })}
        />
      </Field>
      <p role="status" className={`text-sm ${error ? 'text-red-700' : 'text-green-800'}`}>
        {error ?? notice}
      </p>
    </section>
  );
}
