// The footer controls' decisions: which CLIs a tab can route to, the labels the buttons show,
// and what the quick-insert menu writes into the draft.

import type { AgentCard, CliId, SelectedCli } from '../../lib/bridge/types';
import type { CliPathsDetection, SelectedCustomAgent } from '../../lib/bridge/contract.gen';
import type { CustomAgentConfig } from '../../lib/bridge/types';
import type { CapabilityOption } from '../../lib/chat/customModels';
import { DEFAULT_PERMISSION_MODE } from '../../lib/chat/slashCommands';
import { cliLabel } from './promptBarLogic';
import { CLI_IDS, cliHas } from '../../lib/clis';

export const ROUTE_TARGETS: SelectedCli[] = ['auto', ...CLI_IDS];

export interface SshConnectionInfo {
  id: string;
  lastValidatedAt?: string | null;
  detectedCliPaths?: Partial<CliPathsDetection> | null;
}

export interface RouteWorkspace {
  locationKind: 'local' | 'ssh';
  connectionId: string | null;
}

export interface RouteTarget {
  id: SelectedCli;
  label: string;
  available: boolean;
  description: string;
}

const detected = (c: SshConnectionInfo, cli: CliId) => Boolean(c.detectedCliPaths?.[cli]?.trim());

/** Each route target with whether the tab's workspace can reach it. */
export function routeTargets(
  workspace: RouteWorkspace,
  connections: readonly SshConnectionInfo[],
  agents: readonly AgentCard[],
): RouteTarget[] {
  const connection =
    workspace.locationKind === 'ssh' ? connections.find((c) => c.id === workspace.connectionId) : undefined;
  const validated =
    connection !== undefined &&
    (Boolean(connection.lastValidatedAt) || CLI_IDS.some((cli) => detected(connection, cli)));
  return ROUTE_TARGETS.map((id) => {
    const label = id === 'auto' ? 'Auto' : cliLabel(id);
    if (id === 'auto') return { id, label, available: true, description: '按任务自动路由' };
    if (workspace.locationKind === 'ssh') {
      if (!validated) return { id, label, available: true, description: '尚未运行连接检测，暂按可用处理' };
      const installed = detected(connection, id);
      return {
        id,
        label,
        available: installed,
        description: installed ? '该 CLI 已在远程主机安装' : '远程连接检测未发现该 CLI',
      };
    }
    const runtime = agents.find((a) => a.id === id)?.runtime;
    const installed = !runtime || runtime.installed;
    return {
      id,
      label,
      available: installed,
      description: installed ? '直接发送到该 CLI' : '当前 CLI 未安装',
    };
  });
}

/** The target an SSH tab falls back to when its CLI is unreachable; null keeps it. */
export function remoteFallback(
  workspace: RouteWorkspace,
  selected: SelectedCli,
  targets: readonly RouteTarget[],
): SelectedCli | null {
  if (workspace.locationKind !== 'ssh' || selected === 'auto') return null;
  if (targets.find((t) => t.id === selected)?.available) return null;
  return targets.find((t) => t.id !== 'auto' && t.available)?.id ?? 'auto';
}

export interface LockState {
  streaming: boolean;
  preparing: boolean;
  busyAction: string | null;
}

export const isLocked = (s: LockState) => s.streaming || s.preparing;
export const isBusy = (s: LockState) =>
  s.busyAction === 'checks' || (s.busyAction ?? '').startsWith('review-');

/** The title of a locked button, or null when the tab is not locked. */
export function lockedTitle(s: LockState): string | null {
  if (s.preparing) return '正在准备交接上下文';
  if (s.streaming) return '响应进行中，当前不可修改会话配置';
  return null;
}

export const AUTO_TITLE = 'Auto 路由下不可直接指定，先切换到具体 CLI';

const PERMISSION_LABELS: Record<string, string> = {
  'workspace-write': '工作区写入',
  'read-only': '只读',
  acceptEdits: '接受编辑',
  bypassPermissions: '自动通过',
  auto_edit: '自动编辑',
  default: '默认',
};

export function currentPermissionMode(selected: SelectedCli, overrides: Record<string, string>): string {
  if (selected === 'auto') return 'auto';
  return overrides[selected] ?? DEFAULT_PERMISSION_MODE[selected];
}

export function permissionLabel(value: string, options: readonly CapabilityOption[] = []): string {
  const option = options.find((o) => o.value === value);
  if (option?.label) return option.label;
  if (PERMISSION_LABELS[value]) return PERMISSION_LABELS[value];
  return value
    .split(/[_-]+/)
    .filter((w) => w !== '')
    .map((w) => w[0].toUpperCase() + w.slice(1))
    .join(' ');
}

const SOURCE_DESCRIPTIONS: Record<string, string> = {
  runtime: '从当前 CLI 能力中检测',
  fallback: '内置预设',
  custom: '来自供应商设置里的自定义模型',
};

export function optionDescription(o: CapabilityOption): string {
  return o.description || SOURCE_DESCRIPTIONS[o.source] || '手动输入值';
}

export function modelLabel(override: string | undefined, options: readonly CapabilityOption[]): string {
  const option = override === undefined ? undefined : options.find((o) => o.value === override);
  if (option) return option.label || option.value;
  return override?.trim() ? override : '默认模型';
}

export const EFFORT_LEVELS = [
  { value: 'low', label: '低', description: '更快响应，较少推理' },
  { value: 'medium', label: '中', description: '平衡速度与推理深度' },
  { value: 'high', label: '高', description: '更深入的推理与分析' },
  { value: 'max', label: '最大', description: '最深推理，耗时更长' },
];

export function effortLabel(level: string | null): string {
  return EFFORT_LEVELS.find((l) => l.value === level)?.label ?? '默认';
}

export const offersEffort = (cli: string) => cliHas(cli, 'takesEffort');

export const QUICK_INSERTS = [
  { trigger: '@', label: '引用文件/文件夹' },
  { trigger: '/', label: '指令中心' },
  { trigger: '#', label: '智能体' },
  { trigger: '!', label: '提示词' },
  { trigger: '$', label: '调用技能' },
];

export function quickInserts(selected: SelectedCli) {
  return QUICK_INSERTS.filter((q) => q.trigger !== '$' || selected !== 'auto');
}

/** The draft after inserting a trigger from the quick-insert menu. */
export function insertTrigger(draft: string, trigger: string): string {
  if (trigger === '#' || trigger === '!')
    return draft.trim() === '' ? trigger : `${draft.trimEnd()}\n${trigger}`;
  return draft === '' || /\s$/.test(draft) ? draft + trigger : `${draft} ${trigger}`;
}

/** What a tab keeps of the custom agent it was given. */
export function selectedAgentOf(a: CustomAgentConfig): SelectedCustomAgent {
  return { id: a.id, name: a.name, prompt: a.prompt ?? null, icon: a.icon ?? null };
}
