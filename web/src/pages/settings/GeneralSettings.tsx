import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Save } from 'lucide-react';
import { useAppUpdate } from '../../components/notifications/AppUpdateProvider';
import { UPDATER_TEXTS } from '../../components/notifications/updateState';
import { bridge, isDesktopShell } from '../../lib/bridge';
import type { StorageInfo } from '../../lib/bridge/types';
import { requestNotificationPermission } from '../../lib/store/desktopNotices';
import { usePageStore } from '../../lib/store/store';
import { useAppVersion } from './appInfo';
import { TextField } from './settingsControls';
import {
  BROWSER_CHOICES,
  DEFAULT_CLI_CHOICES,
  browserChoice,
  checkedPort,
  failureMessage,
  historyDepth,
  isChanged,
  settingsToSave,
  splitRecipients,
  workingCopy,
  type WorkingSettings,
} from './generalSettings';

const CLI_LABELS = [
  ['codex', 'Codex'],
  ['claude', 'Claude Code'],
  ['gemini', 'Gemini CLI'],
] as const;

const field = 'w-full rounded border px-2 py-1 text-sm';

function Row({
  label,
  description,
  id,
  children,
}: {
  label: string;
  description: string;
  id?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-wrap items-start gap-4 border-b py-3 last:border-b-0">
      <div className="min-w-[240px] flex-1">
        {id ? (
          <label htmlFor={id} className="font-medium">
            {label}
          </label>
        ) : (
          <p className="font-medium">{label}</p>
        )}
        <p className="text-xs text-gray-600">{description}</p>
      </div>
      <div className="min-w-[280px] flex-1">{children}</div>
    </div>
  );
}

function Switch({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(next: boolean): void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-label={label}
      aria-checked={checked}
      disabled={disabled}
      className={`relative h-6 w-11 rounded-full transition disabled:opacity-50 ${checked ? 'bg-blue-600' : 'bg-gray-300'}`}
      onClick={() => onChange(!checked)}
    >
      <span
        className={`absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition ${checked ? 'left-[22px]' : 'left-0.5'}`}
      />
    </button>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="rounded-xl border bg-white px-4">
      <h2 className="border-b py-2 font-semibold">{title}</h2>
      {children}
    </section>
  );
}

/** "/settings/general": a working copy of the settings, written only by the save button. */
export function GeneralSettings() {
  const stored = usePageStore((s) => s.settings);
  const appState = usePageStore((s) => s.appState);
  const agents = appState?.agents ?? [];
  const updateSettings = usePageStore((s) => s.updateSettings);
  const updater = useAppUpdate();
  const version = useAppVersion();
  const [working, setWorking] = useState<WorkingSettings | null>(null);
  const [recipients, setRecipients] = useState('');
  const [portText, setPortText] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [sending, setSending] = useState(false);
  const [asking, setAsking] = useState<'completion' | 'update' | null>(null);
  const [storage, setStorage] = useState<{ info?: StorageInfo; error?: string } | null>(null);
  const messageTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The working copy is rebuilt whenever the stored settings change.
  const [source, setSource] = useState<typeof stored>(null);
  if (stored !== source) {
    setSource(stored);
    if (stored) {
      const copy = workingCopy(stored);
      setWorking(copy);
      setRecipients((copy.notificationConfig.emailRecipients ?? []).join(', '));
      setPortText(String(copy.notificationConfig.smtpPort ?? ''));
    }
  }

  useEffect(() => {
    bridge
      .getStorageInfo()
      .then((info) => setStorage({ info }))
      .catch((e: unknown) => setStorage({ error: failureMessage(e, '无法读取存储路径') }));
  }, []);

  useEffect(
    () => () => {
      if (messageTimer.current) clearTimeout(messageTimer.current);
    },
    [],
  );

  const show = (text: string) => {
    setMessage(text);
    if (messageTimer.current) clearTimeout(messageTimer.current);
    messageTimer.current = setTimeout(() => setMessage(null), 3000);
  };

  if (!stored || !working)
    return (
      <section className="p-6" data-route-frame="settings-general">
        加载偏好设置...
      </section>
    );

  const mail = working.notificationConfig;
  const update = working.updateConfig;
  const edit = (change: Partial<WorkingSettings>) => setWorking({ ...working, ...change });
  const editMail = (change: Partial<WorkingSettings['notificationConfig']>) =>
    edit({ notificationConfig: { ...mail, ...change } });
  const editUpdate = (change: Partial<WorkingSettings['updateConfig']>) =>
    edit({ updateConfig: { ...update, ...change } });
  const mailText = (
    id: string,
    label: string,
    key: 'smtpHost' | 'smtpUsername' | 'smtpPassword' | 'smtpFrom',
    placeholder: string,
    type?: 'password',
  ) => (
    <TextField
      id={id}
      label={label}
      type={type}
      placeholder={placeholder}
      value={String(mail[key] ?? '')}
      onChange={(value) => editMail({ [key]: value })}
    />
  );
  const changed = isChanged(working, stored);
  const choice = browserChoice(working.externalLinkBrowser);

  const guarded = async (which: 'completion' | 'update', next: boolean, apply: (on: boolean) => void) => {
    if (!next) return apply(false);
    setAsking(which);
    try {
      if ((await requestNotificationPermission()) === 'granted') apply(true);
      else show('需要通知权限');
    } finally {
      setAsking(null);
    }
  };

  const save = async () => {
    const port = checkedPort(portText);
    if ('error' in port) return show(port.error);
    const next = settingsToSave(
      { ...working, notificationConfig: { ...mail, smtpPort: port.port } },
      recipients,
    );
    setWorking(next);
    setSaving(true);
    try {
      await updateSettings(next);
      show('更改已成功保存');
    } catch (e) {
      show(failureMessage(e, '保存失败'));
    } finally {
      setSaving(false);
    }
  };

  const sendTest = async () => {
    const port = checkedPort(portText);
    if ('error' in port) return show(port.error);
    setSending(true);
    try {
      show(
        await bridge.sendTestEmailNotification({
          ...mail,
          smtpPort: port.port,
          emailRecipients: splitRecipients(recipients),
        }),
      );
    } catch (e) {
      show(failureMessage(e, '测试邮件发送失败'));
    } finally {
      setSending(false);
    }
  };

  const reveal = async () => {
    if (!storage?.info) return;
    try {
      if (!(await bridge.revealPathInFileManager(storage.info.terminalDbPath)))
        show('当前运行环境不支持打开文件位置');
    } catch (e) {
      show(failureMessage(e, '打开文件位置失败'));
    }
  };

  const stage = updater.state.stage;
  const unconfigured = updater.supported && !updater.configured;
  const pill = unconfigured
    ? '未配置更新源'
    : stage === 'available'
      ? `新版本可用 (v${updater.state.version ?? ''})`
      : stage === 'downloading'
        ? '正在下载...'
        : stage === 'checking'
          ? '检查中...'
          : '已是最新版本';
  const pathText = (pick: (i: StorageInfo) => string) =>
    storage?.info ? pick(storage.info) : (storage?.error ?? '正在读取...');

  return (
    <section className="mx-auto max-w-4xl space-y-4 p-6" data-route-frame="settings-general">
      <header className="flex items-center gap-3">
        <h1 className="flex-1 text-xl font-semibold">通用设置</h1>
        {changed && <span className="text-sm text-amber-800">未保存的更改</span>}
        <button
          type="button"
          className="rounded bg-blue-700 p-2 text-white disabled:opacity-50"
          title={saving ? '保存中...' : '应用更改'}
          aria-label={saving ? '保存中...' : '应用更改'}
          disabled={!changed || saving}
          onClick={() => void save()}
        >
          <Save size={16} aria-hidden />
        </button>
      </header>
      {message && (
        <div
          role="status"
          className="fixed top-14 right-6 z-40 flex items-center gap-2 rounded-lg border bg-white px-3 py-2 shadow"
        >
          <span className="h-2 w-2 animate-pulse rounded-full bg-green-500" />
          {message}
        </div>
      )}

      <Section title="工作区默认路由">
        <Row label="默认命令行接口" description="新建项目工作区时，优先启动并路由至此工具链。">
          <div role="radiogroup" aria-label="默认命令行接口" className="inline-flex rounded border">
            {DEFAULT_CLI_CHOICES.map((c) => (
              <button
                key={c.id}
                type="button"
                role="radio"
                aria-checked={working.defaultNewWorkspaceCli === c.id}
                className={`px-3 py-1 text-sm ${working.defaultNewWorkspaceCli === c.id ? 'bg-blue-700 text-white' : ''}`}
                onClick={() => edit({ defaultNewWorkspaceCli: c.id })}
              >
                {c.label}
              </button>
            ))}
          </div>
        </Row>
        <Row
          id="link-browser"
          label="默认链接浏览器"
          description="点击 AI 回复里的 Markdown 链接时使用的浏览器。选择自定义命令可填写浏览器可执行文件名或完整路径。"
        >
          <div className="flex gap-2">
            <select
              id="link-browser"
              className="rounded border px-2 py-1 text-sm"
              value={choice}
              onChange={(e) =>
                edit({ externalLinkBrowser: e.target.value === 'custom' ? '' : e.target.value })
              }
            >
              {BROWSER_CHOICES.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                </option>
              ))}
            </select>
            <input
              aria-label="自定义浏览器命令"
              className={`${field} ${choice === 'custom' ? '' : 'opacity-50'}`}
              placeholder="chrome, msedge, firefox, or /usr/bin/firefox"
              disabled={choice !== 'custom'}
              value={choice === 'custom' ? working.externalLinkBrowser : ''}
              onChange={(e) => edit({ externalLinkBrowser: e.target.value })}
            />
          </div>
        </Row>
      </Section>

      <Section title="CLI 可执行路径">
        <Row
          label="桌面端 CLI 路径覆盖"
          description="留空或填写 `auto` 时按当前运行环境的 PATH 自动探测。填写完整路径后，点击右上角保存，应用会自动重新检测运行时。"
        >
          <div className="space-y-2">
            {CLI_LABELS.map(([id, label]) => {
              const agent = agents.find((a) => a.id === id);
              const runtime = (agent?.runtime ?? {}) as {
                installed?: boolean;
                commandPath?: string;
                lastError?: string | null;
              };
              const installed = runtime.installed === true;
              return (
                <div key={id} className="rounded border p-2">
                  <div className="mb-1 flex items-center gap-2">
                    <label htmlFor={`cli-path-${id}`} className="text-sm font-medium">
                      {label}
                    </label>
                    <span
                      className={`rounded px-1 text-xs ${installed ? 'bg-green-100 text-green-900' : 'bg-amber-100 text-amber-900'}`}
                    >
                      {installed ? '已检测' : '未检测到'}
                    </span>
                  </div>
                  <input
                    id={`cli-path-${id}`}
                    className={field}
                    placeholder={`auto 或 /opt/homebrew/bin/${id}`}
                    value={working.cliPaths[id] ?? ''}
                    onChange={(e) => edit({ cliPaths: { ...working.cliPaths, [id]: e.target.value } })}
                  />
                  <p className="mt-1 text-xs text-gray-700">
                    当前运行时：
                    {installed
                      ? runtime.commandPath?.trim() || '已检测到可执行文件'
                      : runtime.lastError?.trim() || '当前未检测到可执行文件'}
                  </p>
                </div>
              );
            })}
          </div>
        </Row>
      </Section>

      <Section title="本地数据存储">
        <Row
          label="SQLite 数据库地址"
          description="终端状态、会话记录、聊天消息和任务上下文等运行数据会写入这个数据库文件。"
        >
          <p className="text-sm break-all">{pathText((i) => i.terminalDbPath)}</p>
          <button
            type="button"
            className="mt-1 rounded border px-2 py-1 text-sm disabled:opacity-50"
            disabled={!storage?.info || !isDesktopShell()}
            onClick={() => void reveal()}
          >
            在文件管理器中显示
          </button>
        </Row>
        <Row
          label="应用数据目录"
          description="设置、上下文、会话快照等文件和 SQLite 数据库位于同一个应用数据目录。"
        >
          <p className="text-sm break-all">{pathText((i) => i.dataDir)}</p>
          {storage?.info && (
            <div className="mt-1 flex gap-1">
              {['session.json', 'context.json', 'settings.json'].map((f) => (
                <span key={f} className="rounded bg-gray-100 px-1 text-xs">
                  {f}
                </span>
              ))}
            </div>
          )}
        </Row>
      </Section>

      <Section title="系统通知与更新">
        <Row label="当前版本" description="显示当前正在运行的桌面应用版本号。">
          <p className="text-sm">v{version}</p>
        </Row>
        <Row label="任务完成通知" description="长耗时智能体任务完成时，通过桌面系统通知提醒。">
          <Switch
            label="任务完成通知"
            checked={working.notifyOnTerminalCompletion === true}
            disabled={asking === 'completion'}
            onChange={(next) =>
              void guarded('completion', next, (on) =>
                setWorking((w) => w && { ...w, notifyOnTerminalCompletion: on }),
              )
            }
          />
        </Row>
        <Row label="应用内自动更新" description="启动及后台自动检测新版本。切换后需点击保存才会生效。">
          <Switch
            label="应用内自动更新"
            checked={update.autoCheckForUpdates !== false}
            onChange={(on) => editUpdate({ autoCheckForUpdates: on })}
          />
        </Row>
        <Row label="新版本可用提醒" description="发现应用更新时发送桌面通知。切换后需点击保存才会生效。">
          <Switch
            label="新版本可用提醒"
            checked={update.notifyOnUpdateAvailable === true}
            disabled={asking === 'update'}
            onChange={(next) =>
              void guarded('update', next, (on) =>
                setWorking(
                  (w) => w && { ...w, updateConfig: { ...w.updateConfig, notifyOnUpdateAvailable: on } },
                ),
              )
            }
          />
        </Row>
        <Row label="系统更新检查" description="">
          <div className="flex flex-wrap items-center gap-2">
            <span
              className={`rounded-full px-2 text-xs ${stage === 'available' ? 'bg-blue-100 text-blue-900' : 'bg-gray-100'}`}
              title={unconfigured ? UPDATER_TEXTS.checkUnconfigured : undefined}
            >
              {pill}
            </span>
            <button
              type="button"
              className="rounded border px-2 py-1 text-sm disabled:opacity-50"
              title={unconfigured ? UPDATER_TEXTS.checkUnconfigured : undefined}
              disabled={!updater.supported || unconfigured || stage === 'checking'}
              onClick={() => void updater.checkForUpdates({ userInitiated: true, announceNoUpdate: true })}
            >
              检查更新
            </button>
            {stage === 'available' && (
              <button
                type="button"
                className="rounded bg-blue-700 px-2 py-1 text-sm text-white"
                onClick={() => void updater.startUpdate()}
              >
                立即重启更新
              </button>
            )}
          </div>
        </Row>
      </Section>

      <Section title="模型对话上下文">
        <Row
          id="history-depth"
          label="多轮对话记忆深度"
          description="调节独立会话窗口发送给 AI 的历史轮数。较大的数值能保留更多语境，但会增加 Token 消耗。"
        >
          <div className="flex items-center gap-2">
            <input
              id="history-depth"
              type="range"
              min={1}
              max={20}
              step={1}
              value={Number(working.modelChatContextTurnLimit ?? 4)}
              onChange={(e) => edit({ modelChatContextTurnLimit: historyDepth(e.target.value) })}
            />
            <span className="text-sm">{String(working.modelChatContextTurnLimit ?? 4)} 轮</span>
          </div>
        </Row>
      </Section>

      <Section title="SMTP 邮件聚合服务">
        <Row label="启用 SMTP 邮件支持" description="为自动化工作流提供全局的邮件投递能力。">
          <Switch
            label="启用 SMTP 邮件支持"
            checked={mail.smtpEnabled === true}
            onChange={(on) => editMail({ smtpEnabled: on })}
          />
        </Row>
        {mail.smtpEnabled === true && (
          <div className="grid gap-3 py-3 sm:grid-cols-2">
            {mailText('smtp-host', 'SMTP 主机', 'smtpHost', 'smtp.example.com')}
            <TextField
              id="smtp-port"
              label="端口"
              type="number"
              placeholder="587"
              value={portText}
              onChange={(text) => {
                setPortText(text);
                const n = Number.parseInt(text, 10);
                if (Number.isFinite(n)) editMail({ smtpPort: n });
              }}
            />
            {mailText('smtp-username', '用户名', 'smtpUsername', 'bot@example.com')}
            {mailText('smtp-password', '密码', 'smtpPassword', '••••••••', 'password')}
            {mailText('smtp-from', '发件人 (From)', 'smtpFrom', 'bot@example.com')}
            <div className="sm:col-span-2">
              <label htmlFor="smtp-recipients" className="block text-sm font-medium">
                全局抄送收件人
              </label>
              <textarea
                id="smtp-recipients"
                rows={3}
                className={field}
                placeholder="ops@example.com, lead@example.com"
                value={recipients}
                onChange={(e) => {
                  setRecipients(e.target.value);
                  editMail({ emailRecipients: splitRecipients(e.target.value) });
                }}
              />
            </div>
            <div>
              <button
                type="button"
                className="rounded border px-2 py-1 text-sm disabled:opacity-50"
                disabled={sending}
                onClick={() => void sendTest()}
              >
                {sending ? '投递中...' : '发送测试邮件'}
              </button>
            </div>
          </div>
        )}
      </Section>
    </section>
  );
}
