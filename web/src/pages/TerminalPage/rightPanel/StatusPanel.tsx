import { Check, Loader2, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { usePageStore } from '../../../lib/store/store';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { recordedChangeDiff, worktreeChangeDiff } from '../../../lib/services/turnChangeDiff';
import { FileIcon } from '../../../components/FileIcon/FileIcon';
import { DiffDialog } from '../../../components/GitPanel/DiffDialog';
import type { DiffDialogState } from '../../../lib/store/git/workbenchTypes';
import type { DiffStyle } from '../../../components/GitPanel/DiffViewer';
import { read, write } from '../../../lib/localPrefs';
import { splitFileName, statusMark } from '../../../components/GitPanel/diffParse';
import {
  nextStatusPill,
  relativeTime,
  statusTasks,
  turnFileChanges,
  type StatusPill,
  type TurnFileChange,
} from './panelModel';
import { keepTextOnDoubleClick } from '../../../components/doubleClicks';

const STYLE_KEY = 'workspace_status_rail_file_change_diff_style';
const PAGE = 10;

export function StatusPanel({ workspace, tabId }: { workspace: WorkspaceRecord; tabId: string }) {
  const session = usePageStore((s) => s.chatSessions[tabId]);
  const subagents = usePageStore((s) => s.tabSubagentsByTab[tabId]);
  const tasks = useMemo(() => statusTasks(session), [session]);
  const files = useMemo(() => turnFileChanges(session), [session]);
  const agents = useMemo(() => subagents ?? [], [subagents]);
  const counts = { tasks: tasks.length, files: files.length, subagents: agents.length };
  const [pill, setPill] = useState<StatusPill | null>(null);
  const shown = nextStatusPill(pill, counts);
  if (shown !== pill) setPill(shown);
  const [all, setAll] = useState(false);
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const [dialog, setDialog] = useState<DiffDialogState | null>(null);
  const [style, setStyle] = useState<DiffStyle>(() => (read(STYLE_KEY) === 'unified' ? 'unified' : 'split'));
  const [seenTab, setSeenTab] = useState(tabId);
  if (seenTab !== tabId) {
    setSeenTab(tabId);
    setAll(false);
    setDialog(null);
  }

  const openChange = async (change: TurnFileChange) => {
    setActiveKey(change.key);
    const file = {
      path: change.path,
      status: change.status,
      additions: change.additions,
      deletions: change.deletions,
    };
    if (!workspace.rootPath) {
      setDialog({ source: 'worktree', file, diff: recordedChangeDiff(change), loading: false, error: null });
      return;
    }
    setDialog({ source: 'worktree', file, diff: null, loading: true, error: null });
    const shown = await worktreeChangeDiff(workspace.rootPath, workspace.id, change);
    setDialog({ source: 'worktree', file, ...shown, loading: false });
  };

  const limit = <T,>(list: T[]) => (all ? list : list.slice(0, PAGE));
  const current = shown === 'tasks' ? tasks : shown === 'files' ? files : agents;
  const pills: [StatusPill, string, number][] = [
    ['tasks', '任务', tasks.length],
    ['files', 'File Change', files.length],
    ['subagents', '子代理', agents.length],
  ];
  return (
    <section
      aria-label="状态面板"
      className="max-h-[45%] overflow-auto border-t border-gray-200 p-2 text-xs"
      data-status-panel={shown}
    >
      <div role="group" aria-label="状态列表" className="flex gap-1">
        {pills.map(([id, label, n]) => (
          <button
            key={id}
            type="button"
            aria-pressed={shown === id}
            className={`rounded-full px-2 py-0.5 ${shown === id ? 'bg-gray-800 text-white' : 'bg-gray-100'}`}
            onClick={() => setPill(id)}
          >
            {label} {n}
          </button>
        ))}
      </div>
      <div className="mt-2 space-y-1">
        {shown === 'tasks' &&
          (tasks.length === 0 ? (
            <p className="text-gray-600">当前会话里的用户消息会在这里形成任务节点。</p>
          ) : (
            limit(tasks).map((t) => (
              <div
                key={t.messageId}
                title="双击跳转到这条消息"
                className="flex items-start gap-1"
                data-task-latest={t.latest ? 'true' : undefined}
                onMouseDown={keepTextOnDoubleClick}
                onDoubleClick={() =>
                  window.dispatchEvent(
                    new CustomEvent('terminal-chat-scroll-message', {
                      detail: { tabId, messageId: t.messageId },
                    }),
                  )
                }
              >
                <span
                  aria-hidden="true"
                  className={`mt-1 h-2 w-2 rounded-full ${t.latest ? 'bg-blue-600' : 'bg-gray-400'}`}
                />
                <span className="min-w-0 flex-1 break-words">{t.text}</span>
                <span className="text-gray-600">{relativeTime(t.time) || 'just now'}</span>
              </div>
            ))
          ))}
        {shown === 'files' &&
          (files.length === 0 ? (
            <p className="text-gray-600">当前轮对话还没有产生文件改动。</p>
          ) : (
            limit(files).map((f) => {
              const { base, extension } = splitFileName(f.path);
              const folder = f.path.split('/').slice(0, -1).join('/');
              const open = () => void openChange(f);
              return (
                <div
                  key={f.key}
                  role="button"
                  tabIndex={0}
                  aria-current={activeKey === f.key ? 'true' : undefined}
                  className="flex items-center gap-1 rounded px-1 hover:bg-gray-50"
                  onClick={open}
                  onMouseDown={keepTextOnDoubleClick}
                  onDoubleClick={open}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' || e.key === ' ') {
                      e.preventDefault();
                      open();
                    }
                  }}
                >
                  <span className="w-6 font-mono text-gray-600">{statusMark(f.status)}</span>
                  <FileIcon filePath={f.path} />
                  <span className="min-w-0 flex-1 truncate">
                    {base}
                    {extension && <span className="text-gray-600">.{extension}</span>}
                    {folder && <span className="ml-1 text-gray-600">{folder}</span>}
                  </span>
                  <span>
                    <span className="text-green-700">+{f.additions}</span>/
                    <span className="text-red-700">-{f.deletions}</span>
                  </span>
                </div>
              );
            })
          ))}
        {shown === 'subagents' &&
          (agents.length === 0 ? (
            <p className="text-gray-600">当前还没有识别到子代理执行记录。</p>
          ) : (
            limit(agents).map((a) => (
              <div key={a.id} className="flex items-start gap-1">
                {a.status === 'completed' ? (
                  <Check size={12} aria-hidden="true" />
                ) : a.status === 'error' ? (
                  <X size={12} aria-hidden="true" />
                ) : (
                  <Loader2 size={12} aria-hidden="true" className="animate-spin" />
                )}
                <span className="min-w-0 flex-1">
                  <span className="font-medium">{a.label}</span>
                  <span className="block">{a.description}</span>
                  <span className="block text-gray-600">{`${a.status ?? ''} · ${a.cliId}`}</span>
                </span>
              </div>
            ))
          ))}
        {!all && current.length > PAGE && (
          <button type="button" className="text-blue-700" onClick={() => setAll(true)}>
            Load More
          </button>
        )}
      </div>
      {dialog && (
        <DiffDialog
          state={dialog}
          style={style}
          onStyleChange={(s) => {
            write(STYLE_KEY, s);
            setStyle(s);
          }}
          onClose={() => setDialog(null)}
        />
      )}
    </section>
  );
}
