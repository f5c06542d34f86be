import { useState, type ReactNode } from 'react';
import { CliTabs, type CliTab } from './CliTabs';
import type { AgentCard, AppSettings } from '../../../lib/bridge/types';
import { cliName } from '../../../lib/clis';
import { errorText } from '../../../lib/services/externalFiles';
import { refreshAppState, reloadCodexRuntime, useVendorFiles } from '../../../lib/services/vendorFiles';
import { FilePanel } from './FilePanel';
import { GeminiTab } from './GeminiTab';
import { PluginModels } from './PluginModels';
import { SummaryCard } from './SummaryCard';
import { claudeSummary, codexSummary } from './vendorConfig';

export type VendorTab = CliTab;

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

// `lead`: what the hint says of the CLI's own configuration where it was found.
function notInstalledHint(tab: VendorTab, path: string, lead: string | null): string {
  const p = path.trim().toLowerCase() === 'auto' ? '' : path.trim();
  const where = '“通用设置”页中“CLI 可执行路径”里保存的路径';
  if (lead) {
    const name = cliName(tab);
    return p
      ? `${lead}，但仍未找到 ${name} CLI 可执行文件。请检查${where} \`${p}\` 是否指向可执行的 \`${tab}\`。`
      : `${lead}，但当前 app 运行环境里未找到 ${name} CLI 可执行文件。请安装 \`${tab}\`，或前往“通用设置”页的“CLI 可执行路径”填写自定义路径。`;
  }
  return p
    ? `当前未检测到该 CLI。请检查${where} \`${p}\` 是否正确。`
    : '当前未检测到该 CLI。可前往“通用设置”页的“CLI 可执行路径”填写自定义路径；保存后会自动重新检测。';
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
  const { claude, config, auth, readCodex } = useVendorFiles();
  const [showSecrets, setShowSecrets] = useState(false);
  const [reload, setReload] = useState<{
    state: 'idle' | 'reloading' | 'applied' | 'failed';
    message: string;
  }>({
    state: 'idle',
    message: '',
  });

  const refreshCodex = async () => {
    setReload({ state: 'reloading', message: '' });
    try {
      setReload({ state: 'applied', message: await reloadCodexRuntime() });
    } catch (e) {
      setReload({ state: 'failed', message: errorText(e) });
    }
    await readCodex();
    const root = settings?.projectRoot?.trim();
    if (root) {
      try {
        await refreshAppState(root);
      } catch {
        // The files are shown again all the same.
      }
    }
  };

  const claudeView = claudeSummary(claude.exists ? claude.content : null);
  const agent = agents.find((a) => a.id === tab);
  const installed = agent?.runtime?.installed === true;
  const cliPath = settings?.cliPaths?.[tab] ?? '';
  // Each CLI's tab, whether its own configuration was found and what the hint says of it.
  const tabs: Record<VendorTab, { found: boolean; lead: string | null; body: ReactNode }> = {
    claude: {
      found: claudeView.counts,
      lead: '已检测到 Claude 本地 settings.json',
      body: (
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
      ),
    },
    codex: {
      found: config.exists || auth.exists,
      lead: '已检测到 Codex 本地配置文件',
      body: (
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
      ),
    },
    gemini: { found: false, lead: null, body: <GeminiTab settings={settings} agent={agent} /> },
  };
  const shown = tabs[tab];

  return (
    <section className="space-y-4 p-6" data-settings-section="vendors">
      <header>
        <h1 className="text-xl font-semibold">供应商</h1>
        <p className="text-sm text-gray-600">{subtitle}</p>
      </header>
      <CliTabs label="Vendors" value={tab} onChange={onTab} />
      {shown.body}
      {!installed && (
        <p className="text-sm text-amber-900">
          {notInstalledHint(tab, cliPath, shown.found ? shown.lead : null)}
        </p>
      )}
    </section>
  );
}
