import {
  ChevronDown,
  ChevronRight,
  Clock,
  Loader2,
  MessageSquare,
  Terminal,
  FileDiff,
  Wrench,
} from 'lucide-react';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { openWorkspaceFile } from '../../../lib/services/openWorkspaceFile';
import { pageStore, usePageStore } from '../../../lib/store/store';
import type { ChatSessionRecord, TerminalTabRecord, WorkspaceRecord } from '../../../lib/store/records';
import {
  activityItems,
  radarSessions,
  relativeTime,
  splitRadar,
  toggled,
  type ActivityItem,
  type RadarSession,
} from './panelModel';

const KIND_ICONS: Record<string, typeof Terminal> = { command: Terminal, fileChange: FileDiff, tool: Wrench };
const ROLE_TITLES: Record<string, string> = {
  user: 'User Turn',
  assistant: 'Assistant Turn',
  system: 'System Turn',
};

function useWorkspaceTabs(workspaceId: string) {
  const all = usePageStore((s) => s.terminalTabs);
  return useMemo(() => all.filter((t) => t.workspaceId === workspaceId), [all, workspaceId]);
}

/** These views show every tab of the workspace: the tabs' stored messages are read, one tab at a time. */
function useStoredMessages(tabs: TerminalTabRecord[], sessions: Record<string, ChatSessionRecord>) {
  const pending = tabs
    .filter((t) => sessions[t.id]?.messagesPending)
    .map((t) => t.id)
    .join('\n');
  useEffect(() => {
    if (!pending) return;
    let live = true;
    void (async () => {
      for (const id of pending.split('\n')) {
        if (!live) return;
        await pageStore.store.getState().hydrateTerminalSession(id);
      }
    })();
    return () => {
      live = false;
    };
  }, [pending]);
}

interface Group {
  tabId: string;
  title: string;
  cliId: string;
  newest: number;
  items: ActivityItem[];
}

export function ActivityView({ workspace }: { workspace: WorkspaceRecord }) {
  const tabs = useWorkspaceTabs(workspace.id);
  const sessions = usePageStore((s) => s.chatSessions);
  useStoredMessages(tabs, sessions);
  const items = useMemo(() => activityItems(tabs, sessions, workspace), [tabs, sessions, workspace]);
  const groups = useMemo(() => {
    const byTab = new Map<string, Group>();
    for (const item of items) {
      let g = byTab.get(item.tabId);
      if (!g) {
        const tab = tabs.find((t) => t.id === item.tabId);
        g = {
          tabId: item.tabId,
          title: tab?.title || 'Untitled session',
          cliId: item.cliId,
          newest: item.timestamp,
          items: [],
        };
        byTab.set(item.tabId, g);
      }
      g.items.push(item);
    }
    return [...byTab.values()].sort((a, b) => b.newest - a.newest);
  }, [items, tabs]);
  // The view may open on items it never saw change: the newest group starts open then too.
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(groups[0] ? [groups[0].tabId] : []));
  const [seenGroups, setSeenGroups] = useState(groups);
  if (seenGroups !== groups) {
    setSeenGroups(groups);
    const next = new Set([...expanded].filter((id) => groups.some((g) => g.tabId === id)));
    if (groups[0]) next.add(groups[0].tabId);
    setExpanded(next);
  }
  const [openMessages, setOpenMessages] = useState<Set<string>>(new Set());
  const [opening, setOpening] = useState<string | null>(null);
  const openFile = (path: string) => {
    if (workspace.locationKind === 'ssh' || opening === path) return;
    setOpening(path);
    void openWorkspaceFile(workspace, path)
      .then((opened) => {
        if (!opened) pageStore.store.getState().tellFailure(`无法打开 ${path}`, '没有程序或标签页能打开它。');
      })
      .catch((e) => pageStore.store.getState().tellFailure(`无法打开 ${path}`, e))
      .finally(() => setOpening(null));
  };

  return (
    <div className="min-h-0 flex-1 overflow-auto p-2" data-panel-view="activity">
      <h2 className="text-sm font-semibold">Workspace Activity</h2>
      {groups.length === 0 && (
        <p className="mt-2 text-xs text-gray-600">
          Commands, file changes, and responses from this workspace will appear here.
        </p>
      )}
      {groups.map((g) => {
        const open = expanded.has(g.tabId);
        const messages: { id: string; role: string; items: ActivityItem[] }[] = [];
        for (const item of g.items) {
          const m = messages.find((x) => x.id === item.messageId);
          if (m) m.items.push(item);
          else messages.push({ id: item.messageId, role: item.messageRole, items: [item] });
        }
        return (
          <div key={g.tabId} className="mt-2 rounded border border-gray-200">
            <button
              type="button"
              aria-expanded={open}
              className="flex w-full items-center gap-1 px-2 py-1 text-left text-xs"
              onClick={() => setExpanded((s) => toggled(s, g.tabId))}
            >
              {open ? (
                <ChevronDown size={12} aria-hidden="true" />
              ) : (
                <ChevronRight size={12} aria-hidden="true" />
              )}
              <span className="min-w-0 flex-1 truncate font-medium">{g.title}</span>
              <span className="rounded bg-gray-100 px-1">{g.cliId}</span>
              <span>{g.items.length} events</span>
              <span className="text-gray-600">{relativeTime(g.newest)}</span>
            </button>
            {open &&
              messages.map((m) => {
                const first = m.items[0];
                const Icon = KIND_ICONS[first.kind] ?? MessageSquare;
                const key = `${g.tabId}:${m.id}`;
                const detailsOpen = openMessages.has(key);
                return (
                  <div key={key} className="border-t border-gray-100">
                    <button
                      type="button"
                      aria-expanded={detailsOpen}
                      className="flex w-full items-center gap-1 px-2 py-1 text-left text-xs"
                      onClick={() => setOpenMessages((s) => toggled(s, key))}
                    >
                      <Icon size={12} aria-hidden="true" />
                      <span className="font-medium">{ROLE_TITLES[m.role] ?? 'Conversation'}</span>
                      <span className="min-w-0 flex-1 truncate text-gray-600">{first.detail}</span>
                      <span className="text-gray-600">{relativeTime(first.timestamp)}</span>
                    </button>
                    {detailsOpen && (
                      <div className="space-y-1 px-3 pb-2 text-xs">
                        <button
                          type="button"
                          className="text-blue-700 underline"
                          onClick={() => void pageStore.store.getState().setActiveTerminalTab(g.tabId)}
                        >
                          {g.title}
                        </button>
                        {m.items.map((item) => (
                          <div key={item.id} className="flex items-start gap-1">
                            <span className="font-medium">{item.label}</span>
                            <span className="min-w-0 flex-1 break-words">{item.detail}</span>
                            {item.filePath && (
                              <button
                                type="button"
                                className={`text-blue-700 ${opening === item.filePath ? 'animate-pulse' : ''}`}
                                onClick={() => openFile(item.filePath as string)}
                              >
                                {item.filePath.split('/').pop()}
                              </button>
                            )}
                          </div>
                        ))}
                      </div>
                    )}
                  </div>
                );
              })}
          </div>
        );
      })}
    </div>
  );
}

function RadarRow({
  session,
  expanded,
  onPick,
  children,
}: {
  session: RadarSession;
  expanded: boolean;
  onPick(tabId: string): void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="flex w-full flex-col rounded px-1 py-1 text-left hover:bg-gray-50"
      onClick={() => onPick(session.tabId)}
    >
      <span className="flex items-center gap-1">{children}</span>
      <span className={expanded ? '' : 'truncate'}>{session.preview}</span>
    </button>
  );
}

const dateOf = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

export function RadarView({ workspace }: { workspace: WorkspaceRecord }) {
  const tabs = useWorkspaceTabs(workspace.id);
  const sessions = usePageStore((s) => s.chatSessions);
  useStoredMessages(tabs, sessions);
  const radar = useMemo(
    () => splitRadar(radarSessions(tabs, sessions, workspace)),
    [tabs, sessions, workspace],
  );
  const [previews, setPreviews] = useState<Set<string>>(new Set());
  const [openDates, setOpenDates] = useState<Set<string>>(new Set());
  const pick = (tabId: string) => {
    setPreviews((s) => toggled(s, tabId));
    void pageStore.store.getState().setActiveTerminalTab(tabId);
  };
  const dates: { date: string; rows: typeof radar.recent }[] = [];
  for (const s of radar.recent) {
    const date = s.updatedAt ? dateOf(s.updatedAt) : 'Unknown time';
    const group = dates.find((d) => d.date === date);
    if (group) group.rows.push(s);
    else dates.push({ date, rows: [s] });
  }
  return (
    <div className="min-h-0 flex-1 overflow-auto p-2 text-xs" data-panel-view="radar">
      <h2 className="text-sm font-semibold">Workspace sessions</h2>
      <p className="text-gray-600" data-radar-summary="">
        {`运行中 ${radar.running.length} · 最近 ${radar.recent.length}`}
      </p>
      <h3 className="mt-2 font-semibold">{`运行中（${radar.running.length}）`}</h3>
      {radar.running.length === 0 && <p className="text-gray-600">当前没有正在运行的会话。</p>}
      {radar.running.map((s) => (
        <RadarRow key={s.tabId} session={s} expanded={previews.has(s.tabId)} onPick={pick}>
          <Loader2 size={12} aria-hidden="true" className="animate-spin" />
          <span className="font-medium">{workspace.name}</span>
          <span>{s.cliId}</span>
          <span>{s.messageCount} messages</span>
          {s.changedFiles.length > 0 && <span>{s.changedFiles.length} files</span>}
        </RadarRow>
      ))}
      <h3 className="mt-2 font-semibold">{`最近完成（${radar.recent.length}）`}</h3>
      {radar.recent.length === 0 && <p className="text-gray-600">最近结束的会话会显示在这里。</p>}
      {dates.map((d) => (
        <div key={d.date}>
          <button
            type="button"
            aria-expanded={openDates.has(d.date)}
            className="flex w-full items-center gap-1 py-0.5 text-left"
            onClick={() => setOpenDates((s) => toggled(s, d.date))}
          >
            {openDates.has(d.date) ? (
              <ChevronDown size={12} aria-hidden="true" />
            ) : (
              <ChevronRight size={12} aria-hidden="true" />
            )}
            <span>{d.date}</span>
            <span className="rounded-full bg-gray-100 px-1">{d.rows.length}</span>
          </button>
          {openDates.has(d.date) &&
            d.rows.map((s) => (
              <RadarRow key={s.tabId} session={s} expanded={previews.has(s.tabId)} onPick={pick}>
                <Clock size={12} aria-hidden="true" />
                <span className="font-medium">{workspace.name}</span>
                <span>{s.cliId}</span>
                <span>{s.updatedAt ? relativeTime(s.updatedAt) : 'Unknown time'}</span>
                <span>{s.messageCount} messages</span>
              </RadarRow>
            ))}
        </div>
      ))}
    </div>
  );
}
