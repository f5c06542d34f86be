import { CircleCheck, CircleDashed } from 'lucide-react';
import type { SshConnectionTestResult } from '../../lib/bridge/contract.gen';
import type { WorkspaceRecord } from '../../lib/store/records';
import { CLI_IDS, cliName } from '../../lib/clis';
import { locationLabel, type SshConnection } from './sshConnections';

/** The saved SSH connections, each with its workspaces' count and whether it was tested. */
export function SavedConnections({
  list,
  selectedId,
  workspacesOf,
  onPick,
}: {
  list: SshConnection[];
  selectedId: string | null;
  workspacesOf(id: string): number;
  onPick(c: SshConnection): void;
}) {
  return (
    <div className="space-y-2 rounded-xl border bg-white p-3">
      <div className="flex items-center">
        <h2 className="flex-1 font-medium">已保存连接</h2>
        <span className="text-xs text-gray-600">{list.length} 个</span>
      </div>
      {list.length === 0 ? (
        <p className="text-sm text-gray-700">还没有 SSH 连接。先在右侧填写一条连接并保存。</p>
      ) : (
        <ul className="space-y-1">
          {list.map((c) => (
            <li key={c.id}>
              <button
                type="button"
                aria-current={c.id === selectedId ? 'true' : undefined}
                className={`flex w-full items-center gap-2 rounded border px-2 py-1 text-left text-sm ${c.id === selectedId ? 'border-blue-500 bg-blue-50' : ''}`}
                onClick={() => onPick(c)}
              >
                <span className="min-w-0 flex-1">
                  <span className="block truncate font-medium">{c.name}</span>
                  <span className="block truncate text-xs text-gray-700">{locationLabel(c)}</span>
                </span>
                {workspacesOf(c.id) > 0 && (
                  <span className="rounded bg-gray-100 px-1 text-xs">{workspacesOf(c.id)} 个工作区</span>
                )}
                {c.lastValidatedAt ? (
                  <CircleCheck size={14} className="text-green-700" aria-label="已测试" />
                ) : (
                  <CircleDashed size={14} className="text-gray-500" aria-label="未测试" />
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** What a connection test found on the host. */
export function SshTestResult({ result }: { result: SshConnectionTestResult }) {
  return (
    <div className="space-y-1 rounded border p-3 text-sm" data-ssh-test-result="">
      <div className="flex items-center gap-2">
        <h2 className="flex-1 font-medium">连接检测结果</h2>
        <span
          className={`rounded px-1 text-xs ${result.reachable && result.authOk ? 'bg-green-100 text-green-900' : 'bg-red-100 text-red-900'}`}
        >
          {result.reachable && result.authOk ? '可连接' : '失败'}
        </span>
      </div>
      <p>平台：{result.platform || '未知'}</p>
      <p>Shell：{result.shell || '未知'}</p>
      <p>Python3：{result.pythonOk ? '已检测' : '未检测到'}</p>
      <p>认证：{result.authOk ? '通过' : '失败'}</p>
      {CLI_IDS.map((id) => (
        <p key={id}>
          {cliName(id)}：{result.detectedCliPaths?.[id] ? '已安装' : '未检测到'}
        </p>
      ))}
      {result.errors && result.errors.length > 0 && (
        <p className="text-red-800">{result.errors.join('；')}</p>
      )}
    </div>
  );
}

/** The remote workspaces mounted from the connection shown. */
export function RelatedWorkspaces({ related }: { related: WorkspaceRecord[] }) {
  return (
    <div className="space-y-2 rounded border p-3">
      <div className="flex items-center">
        <h2 className="flex-1 font-medium">关联远程工作区</h2>
        <span className="text-xs text-gray-600">{related.length} 个</span>
      </div>
      <p className="text-xs text-gray-600">按当前连接聚合展示，方便确认一条 SSH 连接下已经挂载了哪些目录。</p>
      {related.length === 0 ? (
        <p className="text-sm text-gray-700">
          当前连接还没有关联远程工作区。上方保存连接后，可以直接创建并挂载远程目录。
        </p>
      ) : (
        <ul className="space-y-1 text-sm">
          {related.map((w) => (
            <li key={w.id} className="flex items-center gap-2">
              <span className="font-medium">{w.name}</span>
              <span className="rounded bg-gray-200 px-1 text-xs">SSH</span>
              <span className="min-w-0 flex-1 truncate text-xs text-gray-700">
                {w.locationLabel ? `${w.locationLabel} · ` : ''}
                {w.remotePath || w.rootPath}
              </span>
              <span className="text-xs">{w.branch || 'workspace'}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
