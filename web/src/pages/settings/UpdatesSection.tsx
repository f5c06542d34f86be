import { useState } from 'react';
import { useAppUpdate } from '../../components/notifications/AppUpdateProvider';
import { UPDATER_TEXTS } from '../../components/notifications/updateState';
import { requestNotificationPermission } from '../../lib/store/notices/desktopNotices';
import { useAppVersion } from '../../lib/services/appInfo';
import { Row, Section, Switch } from './settingsRows';
import type { WorkingSettings } from './generalSettings';

/** The version, the desktop notices (asked for before they turn on) and the update check. */
export function UpdatesSection({
  working,
  setWorking,
  show,
}: {
  working: WorkingSettings;
  setWorking(change: (w: WorkingSettings | null) => WorkingSettings | null): void;
  show(text: string): void;
}) {
  const updater = useAppUpdate();
  const version = useAppVersion();
  const [asking, setAsking] = useState<'completion' | 'update' | null>(null);
  const update = working.updateConfig;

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

  return (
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
          onChange={(on) =>
            setWorking(() => ({ ...working, updateConfig: { ...update, autoCheckForUpdates: on } }))
          }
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
  );
}
