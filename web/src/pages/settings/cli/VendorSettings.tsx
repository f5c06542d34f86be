import { useCallback, useEffect, useState, type KeyboardEvent } from 'react';
import { CliTabs, type CliTab } from './CliTabs';
import { bridge } from '../../../lib/bridge';
import type { AgentCard, AppSettings } from '../../../lib/bridge/types';
import {
  readCustomModels,
  writeCustomModels,
  type CustomModel as PluginModel,
} from '../../../lib/chat/customModels';
import { pageStore } from '../../../lib/store/store';
import { SettingsDialog } from '../settingsControls';
import { errorText, readExternal, type ExternalFile } from './externalFile';
import {
  GEMINI_MODES,
  GEMINI_SECRET_VARIABLES,
  authReady,
  claudeSummary,
  codexSummary,
  fieldsFromDraft,
  loadGeminiRecord,
  maskCredentials,
  maskSecret,
  readDraft,
  rebuildDraft,
  siblingFile,
  storedGeminiRecord,
  withMode,
  writeDraft,
  type GeminiField,
  type GeminiMode,
  type GeminiRecord,
  type SummaryField,
} from './vendorConfig';

export type VendorTab = CliTab;
export const GEMINI_VENDOR_KEY = 'quarrow:gemini-vendor-settings-v1';
// The Gemini CLI's authentication guide, a setting of the page's build.
const GEMINI_AUTH_GUIDE = String(import.meta.env.VITE_QUARROW_GEMINI_AUTH_GUIDE ?? '').trim();

// Gemini secrets live here, in page memory, until the program closes; local storage never holds them.
let geminiInMemory: GeminiRecord | null = null;

interface FileView extends ExternalFile {
  path: string;
  loading: boolean;
  error: string | null;
}
const NO_FILE: FileView = {
  path: '',
  loading: true,
  exists: false,
  content: '',
  truncated: false,
  error: null,
};
const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
const field = 'w-full rounded border px-2 py-1 text-sm';

async function readFile(path: string): Promise<FileView> {
  try {
    return { path, loading: false, error: null, ...(await readExternal(path)) };
  } catch (e) {
    return { ...NO_FILE, path, loading: false, error: errorText(e) };
  }
}

function SummaryCard({
  title,
  subtitle,
  badge,
  fields,
  empty,
}: {
  title: string;
  subtitle: string;
  badge: { text: string; tone: 'success' | 'warning' | 'muted' };
  fields: SummaryField[];
  empty: string;
}) {
  const tone = {
    success: 'bg-green-100 text-green-900',
    warning: 'bg-amber-100 text-amber-900',
    muted: 'bg-gray-100',
  }[badge.tone];
  return (
    <div className="space-y-2 rounded-xl border bg-white p-4" data-vendor-summary="">
      <div className="flex items-start gap-2">
        <div className="flex-1">
          <p className="text-xs tracking-wide text-gray-600">LOCAL CLI</p>
          <h2 className="font-medium">{title}</h2>
          <p className="font-mono text-xs text-gray-600">{subtitle}</p>
        </div>
        <span className={`rounded px-1 text-xs ${tone}`}>{badge.text}</span>
      </div>
      {fields.length === 0 ? (
        <p className="text-sm">{empty}</p>
      ) : (
        <dl className="grid gap-2 sm:grid-cols-2">
          {fields.map((f) => (
            <div key={f.label}>
              <dt className="text-xs text-gray-600">{f.label}</dt>
              <dd
                className={`text-sm ${f.set ? 'font-mono' : ''} ${f.tone === 'warning' ? 'text-amber-800' : ''}`}
              >
                {f.value}
              </dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}

function PluginModels({ cli }: { cli: VendorTab }) {
  const [models, setModels] = useState<PluginModel[]>(() => readCustomModels(cli));
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [form, setForm] = useState({ id: '', label: '', description: '' });
  const [error, setError] = useState<string | null>(null);
  const [shownCli, setShownCli] = useState(cli);
  if (shownCli !== cli) {
    setShownCli(cli);
    setModels(readCustomModels(cli));
  }
  const store = (next: PluginModel[]) => {
    setModels(next);
    writeCustomModels(cli, next);
  };
  const reset = () => {
    setEditing(null);
    setForm({ id: '', label: '', description: '' });
    setError(null);
  };
  const save = () => {
    const id = form.id.trim();
    if (!id) return setError('Model ID 不能为空。');
    if (models.some((m) => m.id === id && m.id !== editing)) return setError('Model ID 已存在。');
    const description = form.description.trim();
    const model: PluginModel = {
      id,
      label: form.label.trim() || id,
      ...(description ? { description } : {}),
    };
    store(editing === null ? [...models, model] : models.map((m) => (m.id === editing ? model : m)));
    reset();
  };
  const openDialog = () => setOpen(true);
  return (
    <>
      <div
        role="button"
        tabIndex={0}
        className="flex cursor-pointer items-center gap-2 rounded-xl border bg-white p-3"
        onClick={openDialog}
        onKeyDown={(e: KeyboardEvent) =>
          (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), openDialog())
        }
      >
        <span className="flex-1 font-medium">Plugin Models</span>
        {models.length > 0 && <span className="text-xs">{models.length}</span>}
        <span className={button}>管理模型</span>
      </div>
      {open && (
        <SettingsDialog
          title="管理 Plugin Models"
          onClose={() => {
            setOpen(false);
            reset();
          }}
        >
          <p className="text-xs text-gray-600">
            为当前 CLI 维护一组额外模型 ID，便于在模型选择器中直接使用。
          </p>
          <div className="space-y-2 rounded border p-3">
            <div className="flex items-center">
              <h3 className="flex-1 text-sm font-medium">{editing === null ? '新增模型' : '编辑模型'}</h3>
              {editing !== null && (
                <button type="button" className={button} onClick={reset}>
                  新建空白模型
                </button>
              )}
            </div>
            {(
              [
                ['plugin-id', 'Model ID', 'id'],
                ['plugin-label', '显示名称', 'label'],
                ['plugin-description', '描述（可选）', 'description'],
              ] as const
            ).map(([id, label, key]) => (
              <div key={id}>
                <label htmlFor={id} className="block text-xs font-medium">
                  {label}
                </label>
                <input
                  id={id}
                  className={field}
                  value={form[key]}
                  onChange={(e) => {
                    setForm({ ...form, [key]: e.target.value });
                    if (key === 'id') setError(null);
                  }}
                />
              </div>
            ))}
            {error && <p className="text-sm text-red-700">{error}</p>}
            <div className="flex justify-end gap-2">
              {editing !== null && (
                <button type="button" className={button} onClick={reset}>
                  取消编辑
                </button>
              )}
              <button type="button" className={button} onClick={save}>
                {editing === null ? '保存模型' : '保存变更'}
              </button>
            </div>
          </div>
          {models.length === 0 ? (
            <p className="text-sm">当前还没有自定义 Plugin Models。</p>
          ) : (
            <ul className="space-y-1">
              {models.map((m) => (
                <li key={m.id} className="flex items-center gap-2 rounded border px-2 py-1 text-sm">
                  <span className="min-w-0 flex-1">
                    <code>{m.id}</code>
                    {m.label !== m.id && <span className="ml-2">{m.label}</span>}
                    {m.description && <span className="block text-xs text-gray-600">{m.description}</span>}
                  </span>
                  <button
                    type="button"
                    className={button}
                    aria-label={`编辑 ${m.id}`}
                    onClick={() => {
                      setEditing(m.id);
                      setForm({ id: m.id, label: m.label, description: m.description ?? '' });
                    }}
                  >
                    编辑
                  </button>
                  <button
                    type="button"
                    className={button}
                    aria-label={`删除 ${m.id}`}
                    onClick={() => store(models.filter((x) => x.id !== m.id))}
                  >
                    删除
                  </button>
                </li>
              ))}
            </ul>
          )}
        </SettingsDialog>
      )}
    </>
  );
}

function FilePanel({
  title,
  file,
  name,
  open,
  masked,
}: {
  title: string;
  file: FileView;
  name: string;
  open: boolean;
  masked?: boolean;
}) {
  return (
    <details className="rounded-xl border bg-white p-3" open={open}>
      <summary className="cursor-pointer font-medium">{title}</summary>
      <p className="font-mono text-xs text-gray-600">{file.path || '路径不可用'}</p>
      {!file.path && !file.error ? (
        <p className="text-sm">当前环境不支持读取该文件。</p>
      ) : file.loading ? (
        <p className="text-sm">正在加载...</p>
      ) : file.error ? (
        <p className="text-sm text-red-700">
          读取 {name} 失败：{file.error}
        </p>
      ) : file.exists ? (
        <>
          {file.truncated && <p className="text-xs text-amber-800">内容已截断显示</p>}
          <pre className="max-h-80 overflow-auto text-xs whitespace-pre-wrap">
            {masked ? maskCredentials(file.content) : file.content}
          </pre>
        </>
      ) : (
        <p className="text-sm">当前未发现 {name}。</p>
      )}
    </details>
  );
}

function notInstalledHint(tab: VendorTab, path: string, found: boolean): string {
  const p = path.trim().toLowerCase() === 'auto' ? '' : path.trim();
  const where = '“通用设置”页中“CLI 可执行路径”里保存的路径';
  if (found && tab !== 'gemini') {
    const lead = tab === 'claude' ? '已检测到 Claude 本地 settings.json' : '已检测到 Codex 本地配置文件';
    const name = tab === 'claude' ? 'Claude' : 'Codex';
    return p
      ? `${lead}，但仍未找到 ${name} CLI 可执行文件。请检查${where} \`${p}\` 是否指向可执行的 \`${tab}\`。`
      : `${lead}，但当前 app 运行环境里未找到 ${name} CLI 可执行文件。请安装 \`${tab}\`，或前往“通用设置”页的“CLI 可执行路径”填写自定义路径。`;
  }
  return p
    ? `当前未检测到该 CLI。请检查${where} \`${p}\` 是否正确。`
    : '当前未检测到该 CLI。可前往“通用设置”页的“CLI 可执行路径”填写自定义路径；保存后会自动重新检测。';
}

function GeminiTab({ settings, agent }: { settings: AppSettings | null; agent: AgentCard | undefined }) {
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
  const providers = ((settings?.geminiProviders ?? []) as { name?: string; enabled?: boolean }[]).filter(
    Boolean,
  );
  const enabledProvider = providers.find((p) => p.enabled);
  const runtime = (agent?.runtime ?? {}) as { installed?: boolean; version?: string | null };
  const mode = record.authMode;
  const checks = [
    {
      id: 'runtime',
      label: 'CLI 运行时',
      message: runtime.installed ? runtime.version?.trim() || 'Gemini CLI 已安装' : '未检测到 Gemini CLI',
      pass: runtime.installed === true,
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

/** The "供应商" section: each CLI's own configuration files, its Plugin Models and Gemini's setup. */
export function VendorSettings({
  settings,
  agents,
  tab,
  onTab,
  subtitle = '在这里统一管理 Claude Code、Codex、Gemini CLI 的 provider、plugin models 与本地配置。',
}: {
  settings: AppSettings | null;
  agents: AgentCard[];
  tab: VendorTab;
  onTab(tab: VendorTab): void;
  subtitle?: string;
}) {
  const [claude, setClaude] = useState<FileView>(NO_FILE);
  const [config, setConfig] = useState<FileView>(NO_FILE);
  const [auth, setAuth] = useState<FileView>(NO_FILE);
  const [showSecrets, setShowSecrets] = useState(false);
  const [reload, setReload] = useState<{
    state: 'idle' | 'reloading' | 'applied' | 'failed';
    message: string;
  }>({
    state: 'idle',
    message: '',
  });

  const readCodex = useCallback(async () => {
    const path = await bridge.getCodexConfigPath().catch(() => null);
    if (!path) {
      const missing = { ...NO_FILE, loading: false, error: '当前运行时无法解析 Codex 全局配置路径。' };
      setConfig(missing);
      setAuth(missing);
      return;
    }
    const [c, a] = await Promise.all([
      readFile(String(path)),
      readFile(siblingFile(String(path), 'auth.json')),
    ]);
    setConfig(c);
    setAuth(a);
  }, []);

  useEffect(() => {
    void Promise.resolve().then(async () => {
      const path = await bridge.getClaudeSettingsPath().catch(() => null);
      setClaude(
        path
          ? await readFile(String(path))
          : { ...NO_FILE, loading: false, error: '当前运行时无法解析 Claude 配置路径。' },
      );
      await readCodex();
    });
  }, [readCodex]);

  const refreshCodex = async () => {
    setReload({ state: 'reloading', message: '' });
    try {
      const answer = await bridge.reloadCodexRuntimeConfig();
      setReload({
        state: 'applied',
        message: answer?.message || `已刷新，影响会话 ${answer?.restartedSessions ?? 0} 个。`,
      });
    } catch (e) {
      setReload({ state: 'failed', message: errorText(e) });
    }
    await readCodex();
    const root = settings?.projectRoot?.trim();
    if (root) {
      try {
        pageStore.store.getState().setAppState(await bridge.loadAppState(root, true));
      } catch {
        // The files are shown again all the same.
      }
    }
  };

  const claudeView = claudeSummary(claude.exists ? claude.content : null);
  const agent = agents.find((a) => a.id === tab);
  const installed = (agent?.runtime as { installed?: boolean } | undefined)?.installed === true;
  const found = tab === 'claude' ? claudeView.counts : tab === 'codex' ? config.exists || auth.exists : false;
  const cliPath = (settings?.cliPaths as Record<string, string> | undefined)?.[tab] ?? '';

  return (
    <section className="space-y-4 p-6" data-settings-section="vendors">
      <header>
        <h1 className="text-xl font-semibold">供应商</h1>
        <p className="text-sm text-gray-600">{subtitle}</p>
      </header>
      <CliTabs label="Vendors" value={tab} onChange={onTab} />
      {tab === 'claude' && (
        <div className="space-y-3">
          <PluginModels cli="claude" />
          <SummaryCard
            title="当前 Claude CLI 配置"
            subtitle={claude.path || '~/.claude/settings.json'}
            badge={
              claudeView.counts
                ? { text: 'settings.json', tone: 'success' }
                : claude.error
                  ? { text: '读取失败', tone: 'warning' }
                  : { text: '未发现配置', tone: 'muted' }
            }
            fields={claudeView.fields}
            empty={
              claude.error
                ? `读取 Claude 配置失败：${claude.error}`
                : '当前未发现 ~/.claude/settings.json，无法展示本地 Claude CLI 配置。'
            }
          />
        </div>
      )}
      {tab === 'codex' && (
        <div className="space-y-3">
          <div className="flex flex-wrap items-center gap-2">
            <button
              type="button"
              className={button}
              disabled={reload.state === 'reloading'}
              onClick={() => void refreshCodex()}
            >
              刷新 Codex 运行时
            </button>
            <span className="text-xs text-gray-600">
              读取 `~/.codex/config.toml` 与 `auth.json`，并刷新当前运行时状态。
            </span>
          </div>
          {(reload.state === 'applied' || reload.state === 'failed') && (
            <p className={`text-sm ${reload.state === 'failed' ? 'text-red-700' : 'text-green-800'}`}>
              {reload.state === 'applied' ? '刷新完成' : '刷新失败'}
              {reload.message ? `：${reload.message}` : ''}
            </p>
          )}
          <SummaryCard
            title="当前 Codex CLI 配置"
            subtitle={config.path || '~/.codex/config.toml'}
            badge={
              config.exists
                ? { text: 'config.toml', tone: 'success' }
                : config.error
                  ? { text: '读取失败', tone: 'warning' }
                  : { text: '未发现配置', tone: 'muted' }
            }
            fields={config.exists ? codexSummary(config.content, auth) : []}
            empty={
              config.error
                ? `读取 Codex 配置失败：${config.error}`
                : '当前未发现 ~/.codex/config.toml，无法展示本地 Codex CLI 配置。'
            }
          />
          <FilePanel title="当前 Codex 全局配置" file={config} name="config.toml" open />
          <div className="space-y-1">
            <button
              type="button"
              role="switch"
              aria-checked={showSecrets}
              className={button}
              onClick={() => setShowSecrets(!showSecrets)}
            >
              {showSecrets ? '隐藏敏感字段' : '显示敏感字段'}
            </button>
            <FilePanel
              title="当前 Codex Auth 配置"
              file={auth}
              name="auth.json"
              open={false}
              masked={!showSecrets}
            />
          </div>
          <PluginModels cli="codex" />
        </div>
      )}
      {tab === 'gemini' && <GeminiTab settings={settings} agent={agent} />}
      {!installed && <p className="text-sm text-amber-900">{notInstalledHint(tab, cliPath, found)}</p>}
    </section>
  );
}
