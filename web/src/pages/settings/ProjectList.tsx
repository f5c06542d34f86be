import { useState } from 'react';
import { FolderPlus, GitBranch, Pencil, SquareTerminal, Trash2 } from 'lucide-react';
import { WorkspaceRenameDialog } from '../../components/WorkspaceRenameDialog';
import { IconButton, Pager } from './settingsControls';
import { PROJECTS_PER_PAGE, pageCount, pageSlice, type ProjectEntry } from './sections';
import { connectionProblem } from './sshConnections';
import type { SshConnectionConfig } from '../../lib/bridge/contract.gen';

export interface ProjectListProps {
  activeWorkspaceId: string | null;
  entries: ProjectEntry[];
  connections: readonly SshConnectionConfig[];
  onAddProject(): void;
  onOpenConnections(): void;
  onOpenTerminal(workspaceId: string): void;
  onOpenGit(workspaceId: string): void;
  onRename(workspaceId: string, name: string): void;
  onDelete(entry: ProjectEntry): void;
}

export function projectSummary(entries: ProjectEntry[]) {
  return {
    projects: entries.length,
    sessions: entries.reduce((n, e) => n + e.sessionCount, 0),
    changed: entries.filter((e) => (e.workspace.dirtyFiles ?? 0) > 0).length,
    clean: entries.filter(
      (e) => !e.changesUnknown && e.workspace.dirtyFiles === 0 && e.workspace.failingChecks <= 0,
    ).length,
  };
}

const TONE_CLASS: Record<ProjectEntry['tone'], string> = {
  neutral: 'bg-gray-100 text-gray-800',
  attention: 'bg-red-100 text-red-900',
  modified: 'bg-amber-100 text-amber-900',
  clean: 'bg-green-100 text-green-900',
};

/** The "项目" section: the workspaces with their health, a page of eight at a time. */
export function ProjectList(props: ProjectListProps) {
  const { entries } = props;
  const [page, setPage] = useState(1);
  const [renaming, setRenaming] = useState<{ id: string; defaultName: string; text: string } | null>(null);
  const pages = pageCount(entries.length, PROJECTS_PER_PAGE);
  // Fewer entries than before: the page follows the new page count.
  if (page > pages) setPage(pages);
  // The dialog closes by itself when its workspace is gone.
  if (renaming !== null && !entries.some((e) => e.workspace.id === renaming.id)) setRenaming(null);
  const shown = pageSlice(entries, page, PROJECTS_PER_PAGE);
  const summary = projectSummary(entries);
  const cards: [string, number, string][] = [
    ['已接入项目', summary.projects, '当前已接入的工作区总数'],
    ['打开会话', summary.sessions, '当前打开的终端标签页数量'],
    ['有变更项目', summary.changed, '存在本地文件变更的工作区数量'],
    ['干净项目', summary.clean, '没有变更且没有失败检查的工作区数量'],
  ];

  return (
    <section className="space-y-4 p-6" data-settings-section="projects">
      <header className="flex flex-wrap items-start gap-2">
        <div className="flex-1">
          <h1 className="text-xl font-semibold">项目列表</h1>
          <p className="text-sm text-gray-600">管理已接入工作区，快速进入终端、Git 或删除项目。</p>
        </div>
        <button type="button" className="rounded border px-3 py-1 text-sm" onClick={props.onOpenConnections}>
          管理 SSH 工作区
        </button>
        <button
          type="button"
          className="flex items-center gap-1 rounded bg-blue-700 px-3 py-1 text-sm text-white"
          title="添加一个本地工作区"
          onClick={props.onAddProject}
        >
          <FolderPlus size={16} aria-hidden />
          添加项目
        </button>
      </header>
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        {cards.map(([label, value, tip]) => (
          <div key={label} className="rounded-xl border bg-white p-3" title={tip}>
            <p className="text-xs text-gray-600">{label}</p>
            <p className="text-2xl font-semibold">{value}</p>
          </div>
        ))}
      </div>
      {entries.length === 0 ? (
        <div className="rounded-xl border bg-white p-6 text-center">
          <p className="mb-2 font-medium">还没有接入任何项目</p>
          <button
            type="button"
            className="rounded bg-blue-700 px-3 py-1 text-sm text-white"
            title="添加一个本地工作区"
            onClick={props.onAddProject}
          >
            添加第一个项目
          </button>
        </div>
      ) : (
        <div className="rounded-xl border bg-white">
          <h2 className="border-b px-4 py-2 font-medium">全部项目</h2>
          <ul>
            {shown.rows.map((entry) => {
              const ws = entry.workspace;
              const ssh = ws.locationKind === 'ssh';
              const location = ssh && ws.locationLabel ? `${ws.locationLabel} · ${ws.rootPath}` : ws.rootPath;
              const problem = connectionProblem(ws, props.connections);
              return (
                <li
                  key={ws.id}
                  data-project-row={ws.id}
                  title={entry.statusText}
                  className="flex items-center gap-3 border-b px-4 py-2 last:border-b-0"
                >
                  <div className="min-w-0 flex-1">
                    <div className="flex flex-wrap items-center gap-1">
                      <span className="font-medium">{ws.name}</span>
                      {ws.id === props.activeWorkspaceId && (
                        <span className="rounded bg-blue-100 px-1 text-xs text-blue-900" title="当前工作区">
                          当前
                        </span>
                      )}
                      {entry.hasPlanMode && (
                        <span
                          className="rounded bg-purple-100 px-1 text-xs text-purple-900"
                          title="存在 Plan Mode 会话"
                        >
                          PLAN
                        </span>
                      )}
                      {ssh && (
                        <span className="rounded bg-gray-200 px-1 text-xs" title="远程 SSH 工作区">
                          SSH
                        </span>
                      )}
                      <span className={`rounded px-1 text-xs ${TONE_CLASS[entry.tone]}`}>
                        {entry.statusLabel}
                      </span>
                      <span className="text-xs text-gray-700">{entry.statusText}</span>
                    </div>
                    <p className="truncate text-xs text-gray-600" title={location}>
                      {location}
                    </p>
                    {problem && (
                      <p className="text-xs whitespace-pre-wrap text-red-800" data-connection-problem={ws.id}>
                        {problem}
                      </p>
                    )}
                  </div>
                  <span className="text-xs text-gray-700" title="当前项目打开的会话数量">
                    {entry.sessionCount} 个会话
                  </span>
                  <IconButton
                    label={entry.primaryTab ? '打开已有终端会话' : '为该项目新建终端会话'}
                    onClick={() => props.onOpenTerminal(ws.id)}
                  >
                    <SquareTerminal size={16} aria-hidden />
                  </IconButton>
                  <IconButton label="打开 Git 工作台" onClick={() => props.onOpenGit(ws.id)}>
                    <GitBranch size={16} aria-hidden />
                  </IconButton>
                  <IconButton
                    label="重命名项目"
                    onClick={() =>
                      setRenaming({ id: ws.id, defaultName: ws.defaultName, text: ws.customName ?? ws.name })
                    }
                  >
                    <Pencil size={16} aria-hidden />
                  </IconButton>
                  <IconButton
                    label="删除项目"
                    title="删除项目及关联本地记录"
                    onClick={() => props.onDelete(entry)}
                  >
                    <Trash2 size={16} aria-hidden />
                  </IconButton>
                </li>
              );
            })}
          </ul>
          {shown.pages > 1 && (
            <footer className="flex items-center gap-2 border-t px-4 py-2 text-sm">
              <span className="flex-1">
                {shown.first}-{shown.last} / {entries.length}
              </span>
              <Pager page={shown.page} pages={shown.pages} onPage={setPage} />
            </footer>
          )}
        </div>
      )}
      {renaming && (
        <WorkspaceRenameDialog
          defaultName={renaming.defaultName}
          value={renaming.text}
          onChange={(text) => setRenaming({ ...renaming, text })}
          onSave={() => {
            props.onRename(renaming.id, renaming.text);
            setRenaming(null);
          }}
          onClose={() => setRenaming(null)}
        />
      )}
    </section>
  );
}
