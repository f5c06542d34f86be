import type { WorkspaceRecord } from '../../../lib/store/records';
import {
  HOOK_CLI_LABELS,
  HOOK_DESCRIPTIONS,
  hooksBesideConfig,
  type HookCli,
  type HookLevel,
} from './hooksDocument';

const field = 'w-full rounded border px-2 py-1 text-sm';
const label = 'block text-xs font-medium text-gray-700';

/** Which CLI, level and project the hooks are edited for, where their file is and what it holds. */
export function HooksTarget({
  cli,
  onCli,
  level,
  onLevel,
  local,
  workspaceId,
  workspace,
  onWorkspace,
  loading,
  exists,
  path,
  configPath,
  events,
  commands,
}: {
  cli: HookCli;
  onCli(cli: HookCli): void;
  level: HookLevel;
  onLevel(level: HookLevel): void;
  local: WorkspaceRecord[];
  workspaceId: string;
  workspace: WorkspaceRecord | null;
  onWorkspace(id: string): void;
  loading: boolean;
  exists: boolean;
  path: string;
  configPath: string | null;
  events: number;
  commands: number;
}) {
  return (
    <div className="space-y-3 rounded-xl border bg-white p-4">
      <h2 className="font-medium">配置目标</h2>
      <p className="text-xs text-gray-600">先确定 CLI 和作用域，再编辑当前目标下的 hooks 内容。</p>
      <dl className="flex flex-wrap gap-4 text-sm">
        <div>
          <dt className="text-xs text-gray-600">CLI</dt>
          <dd>{HOOK_CLI_LABELS[cli]}</dd>
        </div>
        <div>
          <dt className="text-xs text-gray-600">级别</dt>
          <dd>{level === 'project' ? '项目级' : '用户级'}</dd>
        </div>
        <div>
          <dt className="text-xs text-gray-600">状态</dt>
          <dd>{loading ? '读取中' : exists ? '已存在' : '待创建'}</dd>
        </div>
      </dl>
      <div className="grid gap-3 sm:grid-cols-3">
        <div>
          <label htmlFor="hooks-cli" className={label}>
            CLI
          </label>
          <select
            id="hooks-cli"
            className={field}
            value={cli}
            onChange={(e) => onCli(e.target.value as HookCli)}
          >
            {(Object.keys(HOOK_CLI_LABELS) as HookCli[]).map((id) => (
              <option key={id} value={id}>
                {HOOK_CLI_LABELS[id]}
              </option>
            ))}
          </select>
        </div>
        <div>
          <label htmlFor="hooks-level" className={label}>
            配置级别
          </label>
          <select
            id="hooks-level"
            className={field}
            value={level}
            onChange={(e) => onLevel(e.target.value as HookLevel)}
          >
            <option value="user">用户级</option>
            <option value="project" disabled={local.length === 0}>
              项目级
            </option>
          </select>
        </div>
        {level === 'project' && (
          <div>
            <label htmlFor="hooks-project" className={label}>
              项目
            </label>
            <select
              id="hooks-project"
              className={field}
              value={workspaceId}
              onChange={(e) => onWorkspace(e.target.value)}
            >
              {local.length === 0 && <option value="">暂无项目</option>}
              {local.map((w) => (
                <option key={w.id} value={w.id}>
                  {w.name} — {w.rootPath}
                </option>
              ))}
            </select>
          </div>
        )}
      </div>
      <dl className="grid gap-1 text-sm">
        <div className="flex gap-2">
          <dt className="text-gray-600">配置文件</dt>
          <dd className="font-mono break-all" data-hooks-path="">
            {path || '未解析'}
          </dd>
        </div>
        <div className="flex gap-2">
          <dt className="text-gray-600">当前目标</dt>
          <dd>
            {level === 'project'
              ? workspace
                ? `${workspace.name} · ${workspace.rootPath}`
                : '未选择项目'
              : HOOK_CLI_LABELS[cli]}
          </dd>
        </div>
        <div className="flex gap-2">
          <dt className="text-gray-600">Hooks 概览</dt>
          <dd>
            {events} 个事件 / {commands} 条命令
          </dd>
        </div>
        {hooksBesideConfig(cli) && (
          <div className="flex gap-2">
            <dt className="text-gray-600">Feature Flag</dt>
            <dd className="font-mono break-all">{configPath ?? '未解析'}</dd>
          </div>
        )}
      </dl>
      <p className="text-xs text-gray-600">{HOOK_DESCRIPTIONS[cli][level]}</p>
    </div>
  );
}
