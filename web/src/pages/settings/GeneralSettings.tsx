import { useEffect, useRef, useState } from 'react';
import { Save } from 'lucide-react';
import { usePageStore } from '../../lib/store/store';
import { CliPathSection } from './CliPathSection';
import { MailSection } from './MailSection';
import { StorageSection } from './StorageSection';
import { PageAccessSection } from './PageAccessSection';
import { UpdatesSection } from './UpdatesSection';
import {
  BROWSER_CHOICES,
  DEFAULT_CLI_CHOICES,
  browserChoice,
  checkedPort,
  failureMessage,
  historyDepth,
  isChanged,
  rebaseWorking,
  settingsToSave,
  workingCopy,
  type WorkingSettings,
} from './generalSettings';
import { Row, Section, field } from './settingsRows';
import { useLeaveGuard } from '../../lib/leaveGuard';
import { settingsDefaults } from '../../lib/settingsDefaults';

/** "/settings/general": a working copy of the settings, written only by the save button. */
export function GeneralSettings() {
  const stored = usePageStore((s) => s.settings);
  const appState = usePageStore((s) => s.appState);
  const agents = appState?.agents ?? [];
  const updateSettings = usePageStore((s) => s.updateSettings);
  const [working, setWorking] = useState<WorkingSettings | null>(null);
  const [recipients, setRecipients] = useState('');
  const [portText, setPortText] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const messageTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The working copy follows the stored settings (another page's save among them), keeping what
  // the user changed and has not saved yet.
  const [source, setSource] = useState<typeof stored>(null);
  if (stored !== source) {
    setSource(stored);
    if (stored) {
      const copy = source && working ? rebaseWorking(working, source, stored) : workingCopy(stored);
      setWorking(copy);
      // The two typed fields follow too, unless the user typed in them.
      const shown = (w: WorkingSettings | null) => ({
        recipients: (w?.notificationConfig.emailRecipients ?? []).join(', '),
        port: String(w?.notificationConfig.smtpPort ?? ''),
      });
      const before = shown(working);
      if (!working || recipients === before.recipients) setRecipients(shown(copy).recipients);
      if (!working || portText === before.port) setPortText(shown(copy).port);
    }
  }

  useEffect(
    () => () => {
      if (messageTimer.current) clearTimeout(messageTimer.current);
    },
    [],
  );

  const unsaved = Boolean(stored && working && isChanged(working, stored));
  useLeaveGuard(unsaved ? '通用设置有未保存的更改，离开后这些更改会丢失。确定离开吗？' : null);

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
  const edit = (change: Partial<WorkingSettings>) => setWorking({ ...working, ...change });
  const editMail = (change: Partial<WorkingSettings['notificationConfig']>) =>
    edit({ notificationConfig: { ...mail, ...change } });
  const changed = isChanged(working, stored);
  const choice = browserChoice(working.externalLinkBrowser);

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

      <CliPathSection
        agents={agents}
        cliPaths={working.cliPaths}
        onChange={(cliPaths) => edit({ cliPaths })}
      />

      <StorageSection show={show} />
      <PageAccessSection show={show} />

      <UpdatesSection working={working} setWorking={setWorking} show={show} />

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
              value={Number(working.modelChatContextTurnLimit ?? settingsDefaults.modelChatContextTurnLimit)}
              onChange={(e) => edit({ modelChatContextTurnLimit: historyDepth(e.target.value) })}
            />
            <span className="text-sm">
              {String(working.modelChatContextTurnLimit ?? settingsDefaults.modelChatContextTurnLimit)} 轮
            </span>
          </div>
        </Row>
      </Section>

      <MailSection
        mail={mail}
        editMail={editMail}
        recipients={recipients}
        setRecipients={setRecipients}
        portText={portText}
        setPortText={setPortText}
        show={show}
      />
    </section>
  );
}
