import { useEffect, useMemo, useState } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router-dom';
import { providerSettingsOf } from '../../lib/services/settingsWrite';
import { usePageStore } from '../../lib/store/store';
import { failureText } from '../../lib/store/modelChat/modelChatData';
import { TypeLogo } from '../model-chat/ModelChatViews';
import {
  SERVICE_TYPES,
  SERVICE_TYPE_INFO,
  maskApiKey,
  providerInitials,
  providersOf,
  refreshTimeText,
  serviceTypeOr,
  withProviders,
  type ModelProviderConfig,
} from '../../lib/providers';

export function ProviderList() {
  const [params, setParams] = useSearchParams();
  const navigate = useNavigate();
  const type = serviceTypeOr(params.get('serviceType'));
  // The store's settings, which follow every page's changes as they come.
  const stored = usePageStore((s) => s.settings);
  const settings = useMemo(() => (stored ? providerSettingsOf(stored) : null), [stored]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const reloadSettings = usePageStore((s) => s.reloadSettings);
  const writeProviderSettings = usePageStore((s) => s.writeProviderSettings);

  useEffect(() => {
    reloadSettings()
      .catch((e: unknown) => setError(failureText(e, '加载 provider 列表失败。')))
      .finally(() => setLoaded(true));
  }, [reloadSettings]);

  const editorPath = (p: ModelProviderConfig) =>
    `/settings/model-providers/${p.serviceType}/${encodeURIComponent(p.id)}`;

  const enable = async (p: ModelProviderConfig) => {
    if (!settings || p.enabled) return;
    setError(null);
    setNotice(null);
    const now = new Date().toISOString();
    const list = providersOf(settings, type).map((x) => ({ ...x, enabled: x.id === p.id, updatedAt: now }));
    try {
      await writeProviderSettings(withProviders(settings, type, list), settings);
      setNotice('启用的 provider 已更新。');
    } catch (e) {
      setError(failureText(e, '更新启用 provider 失败。'));
    }
  };

  if (!loaded) return <section data-route-frame="settings-model-providers">正在加载模型管理配置...</section>;
  const providers = settings ? providersOf(settings, type) : [];
  return (
    <section className="space-y-3 p-4" data-route-frame="settings-model-providers">
      <div className="flex items-center gap-2">
        <div role="tablist" aria-label="服务类型" className="flex gap-1">
          {SERVICE_TYPES.map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={t === type}
              className={`flex items-center gap-1 rounded px-2 py-1 text-sm ${t === type ? 'bg-gray-900 text-white' : 'border'}`}
              onClick={() => {
                setParams({ serviceType: t }, { replace: true });
                setError(null);
                setNotice(null);
              }}
            >
              <TypeLogo type={t} />
              {SERVICE_TYPE_INFO[t].shortLabel}
            </button>
          ))}
        </div>
        <span className="flex-1" />
        <Link to="/model-chat" title="前往模型对话" className="rounded border px-2 py-1 text-sm">
          模型对话
        </Link>
        <button
          type="button"
          className="rounded bg-blue-700 px-2 py-1 text-sm text-white"
          onClick={() => navigate(`/settings/model-providers/new?serviceType=${type}`)}
        >
          新增 Provider
        </button>
      </div>
      {providers.length === 0 ? (
        <div className="rounded-xl border bg-white p-4">
          <p className="font-medium">当前服务还没有 provider</p>
          <p className="text-sm text-gray-700">点击右上角加号，跳转到新增页面创建一个来源。</p>
        </div>
      ) : (
        <ul className="grid gap-2">
          {providers.map((p) => (
            <li key={p.id}>
              {/* The whole card opens the editor; its name is the keyboard's way in (Enter or Space). */}
              <div
                role="group"
                aria-label={p.name}
                data-provider-id={p.id}
                className="flex cursor-pointer items-center gap-3 rounded-xl border bg-white p-3"
                onClick={() => navigate(editorPath(p))}
              >
                <span className="flex h-9 w-9 items-center justify-center rounded-full bg-gray-200 font-bold">
                  {providerInitials(p.name)}
                </span>
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-2 font-medium">
                    <button type="button" className="text-left" onClick={() => navigate(editorPath(p))}>
                      {p.name}
                    </button>
                    {p.enabled && (
                      <span className="rounded bg-green-100 px-1 text-xs text-green-900">Enabled</span>
                    )}
                  </div>
                  <div className="truncate text-xs text-gray-600">
                    {p.baseUrl || SERVICE_TYPE_INFO[type].defaultBaseUrl}
                  </div>
                  <dl className="mt-1 flex gap-4 text-xs">
                    <div>
                      <dt className="text-gray-600">Models</dt>
                      <dd>{p.models.length}</dd>
                    </div>
                    <div>
                      <dt className="text-gray-600">Key</dt>
                      <dd>{maskApiKey(p.apiKey)}</dd>
                    </div>
                    <div>
                      <dt className="text-gray-600">Refresh</dt>
                      <dd>{refreshTimeText(p.lastRefreshedAt)}</dd>
                    </div>
                  </dl>
                </div>
                <button
                  type="button"
                  className="rounded border px-2 text-sm"
                  onClick={(e) => {
                    e.stopPropagation();
                    navigate(editorPath(p));
                  }}
                >
                  Edit provider
                </button>
                <button
                  type="button"
                  className="rounded border px-2 text-sm"
                  title={p.enabled ? 'Using provider' : 'Enable provider'}
                  onClick={(e) => {
                    e.stopPropagation();
                    void enable(p);
                  }}
                >
                  {p.enabled ? 'Using provider' : 'Enable provider'}
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
      <p role="status" className={`text-sm ${error ? 'text-red-700' : 'text-green-800'}`}>
        {error ?? notice}
      </p>
    </section>
  );
}
