import { useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { CLI_TABS, CliTabs, type CliTab } from './CliTabs';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { useMcpListings } from '../../../lib/services/mcpServers';
import { endpointOf, staticServersOf } from './mcpListing';

type Tab = CliTab;

/** The "MCP" section: per CLI its install state and MCP servers; it only reads. */
export function McpSettings({ activeWorkspace }: { activeWorkspace: WorkspaceRecord | null }) {
  const [tab, setTab] = useState<Tab>('codex');
  const { loading, error, engines, servers, runtime, refresh } = useMcpListings(activeWorkspace?.id ?? null);

  const info = CLI_TABS.find((t) => t.id === tab)!;
  const engine = engines.find((e) => e.engineType === tab);
  const own = staticServersOf(servers, tab);
  const enabled = own.filter((s) => s.enabled).length;
  // Only Codex's runtime lists its servers and their tools.
  const listsRuntime = tab === 'codex';
  const toolTotal = listsRuntime ? runtime.reduce((n, s) => n + s.tools.length, 0) : 0;
  const fields: [string, string, string][] = [
    [
      '安装状态',
      engine?.installed ? '已安装' : '未安装',
      engine?.installed ? 'text-green-800' : 'text-amber-800',
    ],
    ['版本', engine?.version?.trim() || '未知', 'font-mono'],
    [
      '命令路径',
      engine?.binPath?.trim() || '未检测到',
      engine?.binPath?.trim() ? 'font-mono' : 'font-mono text-gray-500',
    ],
    [
      '错误状态',
      engine?.error?.trim() || '正常',
      engine?.error?.trim() ? 'text-amber-800' : 'text-green-800',
    ],
  ];

  return (
    <section className="space-y-4 p-6" data-settings-section="mcp">
      <header className="flex items-start gap-2">
        <div className="flex-1">
          <h1 className="text-xl font-semibold">MCP 服务器 (Model Context Protocol)</h1>
          <p className="text-sm text-gray-600">
            统一查看并管理当前工作区内不同引擎下的 MCP 运行时状态与服务器配置。
          </p>
        </div>
        <button
          type="button"
          className="flex items-center gap-1 rounded border px-2 py-1 text-sm disabled:opacity-50"
          disabled={loading}
          onClick={() => void refresh()}
        >
          <RefreshCw size={14} aria-hidden className={loading ? 'animate-spin' : ''} />
          刷新状态
        </button>
      </header>
      <CliTabs label="引擎" value={tab} onChange={setTab} />
      <div className="rounded-xl border bg-white p-4">
        <h2 className="font-medium">{info.name} 引擎</h2>
        <p className="text-xs text-gray-600">当前工作区的 MCP 接入状态、命令路径与静态配置概览。</p>
        <dl className="mt-2 grid gap-2 sm:grid-cols-4">
          {fields.map(([label, value, tone]) => (
            <div key={label}>
              <dt className="text-xs text-gray-600">{label}</dt>
              <dd className={`text-sm break-all ${tone}`}>{value}</dd>
            </div>
          ))}
        </dl>
      </div>
      {error && (
        <p role="alert" className="text-sm text-red-700">
          {error}
        </p>
      )}
      {engine?.error?.trim() && <p className="text-sm text-amber-800">{engine.error.trim()}</p>}
      {engine?.installed ? (
        <>
          <div className="grid gap-3 sm:grid-cols-3">
            <div className="rounded-xl border bg-white p-3">
              <p className="text-xs text-gray-600">静态配置服务器</p>
              <p className="text-xl font-semibold">{own.length}</p>
              <p className="text-xs">
                启用 {enabled} · 停用 {Math.max(0, own.length - enabled)}
              </p>
            </div>
            {listsRuntime && (
              <div className="rounded-xl border bg-white p-3">
                <p className="text-xs text-gray-600">运行时服务器</p>
                <p className="text-xl font-semibold">{runtime.length}</p>
                <p className="text-xs">仅显示当前工作区运行时返回</p>
              </div>
            )}
            <div className="rounded-xl border bg-white p-3">
              <p className="text-xs text-gray-600">累计可用工具</p>
              <p className="text-xl font-semibold">{toolTotal}</p>
              <p className="text-xs">运行时工具总数</p>
            </div>
          </div>
          <div className="space-y-2">
            <h2 className="font-medium">静态服务器配置</h2>
            {own.length === 0 ? (
              <p className="text-sm">未发现静态配置的 MCP 服务器。</p>
            ) : (
              <ul className="space-y-1">
                {own.map((s) => {
                  const endpoint = endpointOf(s);
                  return (
                    <li
                      key={`${s.source}:${s.name}`}
                      className="flex flex-wrap items-center gap-3 rounded border bg-white px-3 py-2 text-sm"
                    >
                      <span className="font-medium">{s.name}</span>
                      <span>
                        <span className="text-xs text-gray-600">{endpoint.label}</span>{' '}
                        <code>{endpoint.value}</code>
                      </span>
                      <span>
                        <span className="text-xs text-gray-600">传输</span> {s.transport || '无'}
                      </span>
                      <span>
                        <span className="text-xs text-gray-600">参数</span> {s.argsCount ? s.argsCount : '无'}
                      </span>
                      <span className="rounded bg-gray-100 px-1 text-xs">
                        {s.enabled ? '已启用' : '已禁用'}
                      </span>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
          {listsRuntime && (
            <div className="space-y-2">
              <h2 className="font-medium">运行时服务器</h2>
              {runtime.length === 0 ? (
                <p className="text-sm">当前工作区未检测到活跃的 Codex MCP 运行时节点。</p>
              ) : (
                runtime.map((s) => (
                  <div key={s.name} className="space-y-1 rounded border bg-white p-3 text-sm">
                    <div className="flex gap-2">
                      <span className="font-medium">{s.name}</span>
                      <span className="text-xs text-gray-600">{s.auth ?? '无鉴权'}</span>
                    </div>
                    <p className="text-xs">
                      {s.resources} 资源 · {s.templates} 模板 · {s.tools.length} 工具
                    </p>
                    <div className="flex flex-wrap gap-1">
                      {s.tools.length === 0 ? (
                        <span className="text-xs">无可用工具</span>
                      ) : (
                        s.tools.map((t) => (
                          <span key={t} className="rounded bg-gray-100 px-1 text-xs">
                            {t}
                          </span>
                        ))
                      )}
                    </div>
                  </div>
                ))
              )}
            </div>
          )}
        </>
      ) : (
        <div className="rounded-xl border bg-white p-4 text-sm">
          <p className="font-medium">引擎未就绪</p>
          <p>未在本地环境中检测到 {info.name} 引擎。</p>
          <p className="text-gray-700">请完成安装和环境配置后，刷新以管理其 MCP 服务。</p>
        </div>
      )}
    </section>
  );
}
