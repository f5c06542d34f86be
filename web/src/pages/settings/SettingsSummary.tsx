import type { ReactNode } from 'react';
import type { CliPaths } from '../../lib/bridge/contract.gen';
import type { AppSettings } from '../../lib/bridge/types';
import { CLI_IDS, cliTitle } from '../../lib/clis';

const onOff = (value: unknown) => (value ? '已启用' : '已禁用');
const numberOr0 = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function Panel({ title, rows }: { title: string; rows: [string, ReactNode][] }) {
  return (
    <div className="rounded-xl border bg-white p-4">
      <h2 className="mb-2 font-medium">{title}</h2>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-gray-600">{label}</dt>
            <dd className="truncate">{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

/** The read-only summary shown at "/settings" without a usable section. */
export function SettingsSummary({ settings }: { settings: AppSettings | null }) {
  const s: Partial<AppSettings> = settings ?? {};
  const mail = s.notificationConfig;
  const update = s.updateConfig;
  const path = (id: keyof CliPaths) => s.cliPaths?.[id] || '自动检测';
  return (
    <section className="space-y-4 p-6">
      <header>
        <h1 className="text-xl font-semibold">设置</h1>
        <p className="text-sm text-gray-600">管理运行时路径、项目根目录、通知能力和执行限制。</p>
      </header>
      <div className="grid gap-3 lg:grid-cols-2">
        <Panel title="CLI 路径" rows={CLI_IDS.map((id) => [cliTitle(id), path(id)])} />
        <Panel
          title="工作区默认值"
          rows={[
            ['项目根目录', s.projectRoot || '不可用'],
            ['桌面通知', onOff(s.notifyOnTerminalCompletion)],
            ['邮件通知', onOff(mail?.smtpEnabled)],
            ['自动检查更新', onOff(update?.autoCheckForUpdates)],
            ['更新桌面提醒', onOff(update?.notifyOnUpdateAvailable)],
          ]}
        />
        <Panel
          title="执行限制"
          rows={[
            ['每个代理最大轮次', numberOr0(s.maxTurnsPerAgent)],
            ['每轮最大输出字符数', numberOr0(s.maxOutputCharsPerTurn)],
            ['进程超时', `${numberOr0(s.processTimeoutMs)} ms`],
            ['模型对话上下文轮数', numberOr0(s.modelChatContextTurnLimit)],
          ]}
        />
        <div className="rounded-xl border bg-white p-4">
          <h2 className="mb-2 font-medium">快捷设置</h2>
          <p className="text-sm">
            当前设置页已经独立于主界面布局，后续可以继续把更多通用设置编辑能力补到这里。
          </p>
        </div>
      </div>
    </section>
  );
}
