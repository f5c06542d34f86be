// The project deletion's confirmation, naming the CLIs' own session files the deletion moves to the trash.

import { useEffect, useState } from 'react';
import { Trash2 } from 'lucide-react';
import type { WorkspaceSessionCatalogEntry } from '../../lib/bridge/contract.gen';
import type { ProjectEntry } from './sections';
import { cliName } from '../../lib/clis';

const LISTED_CLI_FILES = 8;

/** The CLIs' own session files a deletion moves to the trash, by CLI and title; null while looked up. */
function CliFilesNotice({ sessions }: { sessions: WorkspaceSessionCatalogEntry[] | null }) {
  if (sessions === null) return <p className="text-sm text-gray-600">正在查找命令行接口的会话文件…</p>;
  if (sessions.length === 0)
    return <p className="text-sm text-gray-600">没有命令行接口的会话文件需要删除。</p>;
  const rest = sessions.length - LISTED_CLI_FILES;
  return (
    <div className="text-sm" data-testid="delete-project-cli-files">
      <p>以下命令行接口的会话文件将移入回收站，可从回收站恢复：</p>
      <ul className="ml-4 list-disc text-gray-700">
        {sessions.slice(0, LISTED_CLI_FILES).map((s) => (
          <li key={`${s.engine}:${s.sessionId}`} className="truncate">
            {cliName(s.engine)} 会话文件：{s.title || s.sessionId}
          </li>
        ))}
      </ul>
      {rest > 0 && <p className="text-gray-600">另有 {rest} 个会话文件。</p>}
    </div>
  );
}

export function DeleteProjectDialog({
  entry,
  listCliSessions,
  deleting,
  onCancel,
  onConfirm,
}: {
  entry: ProjectEntry;
  listCliSessions(workspaceId: string): Promise<WorkspaceSessionCatalogEntry[]>;
  deleting: boolean;
  onCancel(): void;
  onConfirm(): void;
}) {
  const close = () => {
    if (!deleting) onCancel();
  };
  const [cliSessions, setCliSessions] = useState<WorkspaceSessionCatalogEntry[] | null>(null);
  const workspaceId = entry.workspace.id;
  useEffect(() => {
    let current = true;
    listCliSessions(workspaceId).then(
      (found) => current && setCliSessions(found),
      () => current && setCliSessions([]),
    );
    return () => {
      current = false;
    };
  }, [workspaceId, listCliSessions]);
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    document.getElementById('delete-project-cancel')?.focus();
    return () => {
      if (previous?.isConnected) previous.focus();
    };
  }, []);
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40" onClick={close}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="delete-project-title"
        className="w-[420px] space-y-3 rounded-xl bg-white p-5 shadow-xl"
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => e.key === 'Escape' && close()}
      >
        <div className="flex items-center gap-2">
          <Trash2 size={18} aria-hidden className="text-red-700" />
          <h2 id="delete-project-title" className="flex-1 font-semibold">
            删除项目
          </h2>
          <button type="button" aria-label="关闭" onClick={close}>
            ×
          </button>
        </div>
        <p className="text-sm">
          删除 &apos;{entry.workspace.name}&apos;
          后，会移除该项目关联的会话、终端标签页、本地持久化记录，以及后台保存的项目级 session
          数据。此操作不可撤销。
        </p>
        <CliFilesNotice sessions={cliSessions} />
        <div className="flex justify-end gap-2">
          <button
            id="delete-project-cancel"
            type="button"
            className="rounded border px-3 py-1 text-sm"
            disabled={deleting}
            onClick={close}
          >
            取消
          </button>
          <button
            type="button"
            className="rounded bg-red-700 px-3 py-1 text-sm text-white disabled:opacity-50"
            disabled={deleting}
            onClick={onConfirm}
          >
            {deleting ? '删除中...' : '确认删除'}
          </button>
        </div>
      </div>
    </div>
  );
}
