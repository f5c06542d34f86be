import {
  ChevronDown,
  ChevronRight,
  Download,
  GitMerge,
  RefreshCw,
  RefreshCcw,
  Upload,
  X,
  ArrowDownUp,
} from 'lucide-react';
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
} from 'react';
import { bridge } from '../../lib/bridge';
import type { JsonObject } from '../../lib/bridge/types';
import type { GitPanelData } from '../../lib/bridge/contract.gen';
import { pageStore, usePageStore } from '../../lib/store/store';
import type { WorkspaceRecord } from '../../lib/store/records';
import { failureText } from '../../lib/store/storeKit';
import { read, write } from '../../lib/localPrefs';
import { toggled } from '../../lib/toggled';
import { FileIcon } from '../FileIcon/FileIcon';
import { fileKey, gitFiles, type GitFileStatus } from './ChangeList';
import { ChangesPane, openWorktreeDiff, rootFolderName, useChangesView } from './ChangesPane';
import { DiffDialog, commitFileDiff, type DiffDialogState } from './DiffDialog';
import { statusLetter } from './diffParse';
import { RemoteDialog, type RemoteKind } from './RemoteDialogs';
import { TooltipButton } from './TooltipButton';
import { DialogButtons, Field, INPUT, WorkbenchDialog } from './WorkbenchDialog';
import {
  TimedCache,
  commitAge,
  dragWidths,
  fitWidths,
  localBranchTree,
  remoteBranchTree,
  storedWidths,
  type BranchGroup,
  type BranchItem,
  type RepoFacts,
  type Widths,
} from './workbenchModel';

const HEIGHT_KEY = 'global_git_drawer_height';
const COLLAPSED_KEY = 'desktop_settings_git_commit_collapsed';
const STYLE_KEY = 'desktop_settings_git_diff_style';
const WIDTHS_KEY = 'desktop_settings_git_column_widths';
const PAGE_SIZE = 40;
const CHIP_LABELS: Record<RemoteKind, string> = { pull: '拉取', push: '推送', sync: '同步', fetch: '获取' };
const DIFF_LINES = 10000;

// SSH answers for every workbench of the page, until it reloads.
export const sshBranches = new TimedCache<JsonObject>(30000);
export const sshHistory = new TimedCache<JsonObject>(20000);
const sshDetails = new TimedCache<JsonObject>(null);
const detailsInFlight = new Map<string, Promise<JsonObject>>();

export function historyCacheKey(workspaceKey: string, branch: string | null, query: string, offset: number) {
  return [workspaceKey, branch ?? '', query.trim().toLowerCase(), PAGE_SIZE, offset].join('::');
}

export function readDrawerHeight(stored: string | null): number {
  const n = Number(stored);
  return stored !== null && stored.trim() !== '' && Number.isFinite(n)
    ? Math.min(960, Math.max(420, n))
    : 720;
}

interface Commit {
  sha: string;
  shortSha: string;
  summary: string;
  author: string;
  timestamp: number;
  refs: string[];
}

const toBranch = (b: JsonObject): BranchItem => ({
  name: String(b.name ?? ''),
  isCurrent: b.isCurrent === true,
  isRemote: b.isRemote === true,
  remote: typeof b.remote === 'string' ? b.remote : null,
  upstream: typeof b.upstream === 'string' ? b.upstream : null,
  ahead: Number(b.ahead ?? 0),
  behind: Number(b.behind ?? 0),
});
const toCommit = (c: JsonObject): Commit => ({
  sha: String(c.sha ?? ''),
  shortSha: String(c.shortSha ?? ''),
  summary: String(c.summary ?? ''),
  author: String(c.author ?? ''),
  timestamp: Number(c.timestamp ?? 0),
  refs: Array.isArray(c.refs) ? c.refs.map(String) : [],
});
const list = (v: unknown) => (Array.isArray(v) ? (v as JsonObject[]) : []);
const commitFileKey = (f: JsonObject) => `${String(f.oldPath ?? '')}::${String(f.path)}`;

/** The workspaces that have a tab, in the order of their first tab; all of them when none has. */
export function offeredWorkspaces(
  workspaces: WorkspaceRecord[],
  tabs: { workspaceId: string }[],
): WorkspaceRecord[] {
  const out: WorkspaceRecord[] = [];
  for (const t of tabs) {
    const w = workspaces.find((x) => x.id === t.workspaceId);
    if (w && !out.includes(w)) out.push(w);
  }
  return out.length ? out : workspaces;
}

/** The handle between column `index` and the next. */
function Resizer({
  label,
  index,
  value,
  min,
  onDrag,
  onKey,
}: {
  label: string;
  index: number;
  value: number;
  min: number;
  onDrag(index: number, d: number, done: boolean): void;
  onKey(index: number, d: number): void;
}) {
  const start = useRef<number | null>(null);
  const end = (e: PointerEvent) => {
    if (start.current === null) return;
    onDrag(index, e.clientX - start.current, true);
    start.current = null;
    document.body.style.cursor = '';
    document.body.style.userSelect = '';
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={value}
      aria-valuemin={min}
      tabIndex={0}
      className="w-2 cursor-col-resize bg-gray-100 hover:bg-blue-200 focus:bg-blue-300"
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        start.current = e.clientX;
        e.currentTarget.setPointerCapture(e.pointerId);
        document.body.style.cursor = 'col-resize';
        document.body.style.userSelect = 'none';
      }}
      onPointerMove={(e) => {
        if (start.current !== null) onDrag(index, e.clientX - start.current, false);
      }}
      onPointerUp={end}
      onLostPointerCapture={end}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.key === 'ArrowLeft') onKey(index, -10);
        else if (e.key === 'ArrowRight') onKey(index, 10);
      }}
    />
  );
}

function BranchTree({
  groups,
  expanded,
  onToggle,
  selected,
  onSelect,
  depth = 0,
}: {
  groups: BranchGroup[];
  expanded: Set<string>;
  onToggle(key: string): void;
  selected: string | null;
  onSelect(name: string): void;
  depth?: number;
}) {
  return (
    <>
      {groups.map((g) => {
        const open = expanded.has(g.key);
        return (
          <div key={g.key}>
            <button
              type="button"
              aria-label={`切换 ${g.label}`}
              aria-expanded={open}
              className="flex w-full items-center gap-1 px-1 py-0.5 text-left text-xs hover:bg-gray-50"
              style={{ paddingLeft: 4 + depth * 10 }}
              onClick={() => onToggle(g.key)}
            >
              {open ? (
                <ChevronDown size={11} aria-hidden="true" />
              ) : (
                <ChevronRight size={11} aria-hidden="true" />
              )}
              <FileIcon filePath={g.label} isFolder isOpen={open} />
              <span className="truncate">{g.label}</span>
            </button>
            {open && (
              <>
                <BranchTree
                  groups={g.groups}
                  expanded={expanded}
                  onToggle={onToggle}
                  selected={selected}
                  onSelect={onSelect}
                  depth={depth + 1}
                />
                {g.branches.map(({ item, label }) => (
                  <button
                    key={item.name}
                    type="button"
                    aria-current={selected === item.name ? 'true' : undefined}
                    data-branch={item.name}
                    className={`flex w-full items-center gap-1 py-0.5 text-left text-xs ${selected === item.name ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
                    style={{ paddingLeft: 18 + (depth + 1) * 10 }}
                    onClick={() => onSelect(item.name)}
                  >
                    <span className="truncate">{label}</span>
                    {item.isCurrent && (
                      <span className="rounded bg-green-100 px-1 text-[10px] text-green-800">当前</span>
                    )}
                    {item.ahead > 0 && <span className="text-[10px]">↑{item.ahead}</span>}
                    {item.behind > 0 && <span className="text-[10px]">↓{item.behind}</span>}
                  </button>
                ))}
              </>
            )}
          </div>
        );
      })}
    </>
  );
}

function BranchSection({
  title,
  toggleLabel,
  empty,
  open,
  onOpen,
  ...tree
}: {
  title: string;
  toggleLabel: string;
  empty: string;
  open: boolean;
  onOpen(open: boolean): void;
  groups: BranchGroup[];
  expanded: Set<string>;
  onToggle(key: string): void;
  selected: string | null;
  onSelect(name: string): void;
}) {
  return (
    <>
      <button
        type="button"
        aria-label={toggleLabel}
        aria-expanded={open}
        className="mt-1 flex w-full items-center gap-1 font-semibold"
        onClick={() => onOpen(!open)}
      >
        {open ? <ChevronDown size={11} aria-hidden="true" /> : <ChevronRight size={11} aria-hidden="true" />}
        {title}
      </button>
      {open && (tree.groups.length ? <BranchTree {...tree} /> : <p className="text-gray-600">{empty}</p>)}
    </>
  );
}

type BranchDialog = 'create' | 'rename' | 'delete' | 'merge';

export function GitWorkbench() {
  const workspaces = usePageStore((s) => s.workspaces);
  const tabs = usePageStore((s) => s.terminalTabs);
  const activeTabId = usePageStore((s) => s.activeTerminalTabId);
  const offered = useMemo(() => offeredWorkspaces(workspaces, tabs), [workspaces, tabs]);
  const initial = () => {
    const active = tabs.find((t) => t.id === activeTabId)?.workspaceId;
    return workspaces.find((w) => w.id === active)?.id ?? workspaces[0]?.id ?? offered[0]?.id ?? null;
  };
  const [chosenId, setChosenId] = useState<string | null>(initial);
  const chosen = offered.find((w) => w.id === chosenId) ?? null;
  if (chosenId !== null && !chosen && offered.length) setChosenId(initial());
  const [height, setHeight] = useState(() => readDrawerHeight(read(HEIGHT_KEY)));
  const dragY = useRef<{ y: number; h: number } | null>(null);

  return (
    <div
      className="git-drawer fixed inset-x-0 bottom-0 z-40 flex flex-col border-t border-gray-300 bg-white shadow-2xl"
      style={{ height }}
      data-frame="git-drawer"
      role="region"
      aria-label="Git workbench"
    >
      <div
        role="separator"
        aria-orientation="horizontal"
        aria-label="Resize Git drawer"
        aria-valuenow={height}
        aria-valuemin={420}
        aria-valuemax={960}
        tabIndex={0}
        className="h-1.5 cursor-row-resize bg-gray-100 hover:bg-blue-200"
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          dragY.current = { y: e.clientY, h: height };
          e.currentTarget.setPointerCapture(e.pointerId);
          document.body.style.userSelect = 'none';
        }}
        onPointerMove={(e) => {
          if (!dragY.current) return;
          const next = Math.min(
            window.innerHeight - 40,
            Math.max(420, dragY.current.h + (dragY.current.y - e.clientY)),
          );
          setHeight(next);
          write(HEIGHT_KEY, String(next));
        }}
        onPointerUp={() => {
          dragY.current = null;
          document.body.style.userSelect = '';
        }}
        onKeyDown={(e) => {
          const step = e.key === 'ArrowUp' ? 20 : e.key === 'ArrowDown' ? -20 : 0;
          if (!step) return;
          const next = Math.min(window.innerHeight - 40, Math.max(420, height + step));
          setHeight(next);
          write(HEIGHT_KEY, String(next));
        }}
      />
      {chosen && chosen.rootPath ? (
        <Workbench
          key={`${chosen.id}:${chosen.rootPath}`}
          workspace={chosen}
          offered={offered}
          onChoose={setChosenId}
        />
      ) : (
        <div className="flex items-start justify-between p-3">
          <div>
            <h2 className="text-base font-semibold">Git</h2>
            <p className="text-sm text-gray-600">Select a workspace to open the Git workbench.</p>
          </div>
          <CloseButton />
        </div>
      )}
    </div>
  );
}

function CloseButton() {
  return (
    <TooltipButton tooltip="Close Git drawer" onClick={() => pageStore.store.getState().closeGitWorkbench()}>
      <X size={16} aria-hidden="true" />
    </TooltipButton>
  );
}

function Workbench({
  workspace,
  offered,
  onChoose,
}: {
  workspace: WorkspaceRecord;
  offered: WorkspaceRecord[];
  onChoose(id: string): void;
}) {
  const root = workspace.rootPath;
  const wsId = workspace.id;
  const ssh = workspace.locationKind === 'ssh';
  const workspaceKey = `${wsId || 'local'}:${root}`;
  const [panel, setPanel] = useState<GitPanelData | null>(null);
  const [branches, setBranches] = useState<JsonObject | null>(null);
  const [history, setHistory] = useState<{
    key: string;
    snapshotId: string | null;
    total: number;
    hasMore: boolean;
    commits: Commit[];
  } | null>(null);
  const [details, setDetails] = useState<JsonObject | null>(null);
  const [errors, setErrors] = useState<Record<string, string | null>>({});
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const changes = useChangesView({ collapsed: COLLAPSED_KEY, style: STYLE_KEY });
  const [widths, setWidths] = useState<Widths>(() => {
    try {
      return storedWidths(JSON.parse(read(WIDTHS_KEY) ?? 'null'), window.innerWidth);
    } catch {
      return storedWidths(null, window.innerWidth);
    }
  });
  const [branchFilter, setBranchFilter] = useState('');
  const [commitSearch, setCommitSearch] = useState('');
  const [selectedBranch, setSelectedBranch] = useState<string | null>(null);
  const [selectedCommit, setSelectedCommit] = useState<string | null>(null);
  const [visible, setVisible] = useState(10);
  const [localOpen, setLocalOpen] = useState(true);
  const [remoteOpen, setRemoteOpen] = useState(true);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [activeCommitFile, setActiveCommitFile] = useState<string | null>(null);
  const [message, setMessage] = useState('');
  const [diff, setDiff] = useState<DiffDialogState | null>(null);
  const [remoteDialog, setRemoteDialog] = useState<RemoteKind | null>(null);
  const [branchDialog, setBranchDialog] = useState<BranchDialog | null>(null);
  const [branchInputs, setBranchInputs] = useState({ source: '', name: '', checkout: true });
  const counters = useRef({ panel: 0, branches: 0, history: 0, details: 0 });
  const grid = useRef<HTMLDivElement>(null);
  const dragStart = useRef<Widths | null>(null);

  const setError = (key: string, text: string | null) => setErrors((e) => ({ ...e, [key]: text }));
  const mark = (key: string, on: boolean) => setBusy((b) => ({ ...b, [key]: on }));

  const loadPanel = useCallback(async () => {
    const id = ++counters.current.panel;
    mark('panel', true);
    try {
      const overview = await bridge.getGitOverview(root, wsId);
      if (id !== counters.current.panel) return;
      setPanel(overview.panel ?? null);
      setError('panel', null);
    } catch (e) {
      if (id === counters.current.panel) setError('panel', failureText(e));
    } finally {
      if (id === counters.current.panel) mark('panel', false);
    }
  }, [root, wsId]);

  const loadBranches = useCallback(
    async (force: boolean) => {
      const id = ++counters.current.branches;
      mark('branches', true);
      try {
        let answer = ssh && !force ? sshBranches.get(wsId) : undefined;
        if (!answer) {
          answer = await bridge.listGitBranches(root, wsId);
          if (ssh) sshBranches.set(wsId, answer);
        }
        if (id !== counters.current.branches) return;
        setBranches(answer);
        setError('branches', null);
        const local = list(answer.localBranches).map(toBranch);
        const remote = list(answer.remoteBranches).map(toBranch);
        const current = typeof answer.currentBranch === 'string' ? answer.currentBranch : null;
        setSelectedBranch(current ?? local[0]?.name ?? remote[0]?.name ?? null);
      } catch (e) {
        if (id === counters.current.branches) setError('branches', failureText(e));
      } finally {
        if (id === counters.current.branches) mark('branches', false);
      }
    },
    [root, wsId, ssh],
  );

  const loadHistory = useCallback(
    async (branch: string, query: string, offset: number, force: boolean) => {
      const id = ++counters.current.history;
      mark('history', true);
      const key = historyCacheKey(workspaceKey, branch, query, offset);
      try {
        let answer = ssh && !force ? sshHistory.get(key) : undefined;
        if (!answer) {
          answer = await bridge.getGitCommitHistory(
            root,
            { branch, query: query.trim() || null, offset, limit: PAGE_SIZE },
            wsId,
          );
          if (ssh) sshHistory.set(key, answer);
        }
        if (id !== counters.current.history) return;
        const commits = list(answer.commits).map(toCommit);
        const page = {
          key: workspaceKey,
          snapshotId: typeof answer.snapshotId === 'string' ? answer.snapshotId : null,
          total: Number(answer.total ?? commits.length),
          hasMore: answer.hasMore === true,
          commits,
        };
        if (offset === 0) {
          setHistory(page);
          setSelectedCommit(commits[0]?.sha ?? null);
        } else setHistory((h) => (h ? { ...page, commits: [...h.commits, ...commits] } : page));
        setError('history', null);
      } catch (e) {
        if (id === counters.current.history) setError('history', failureText(e));
      } finally {
        if (id === counters.current.history) mark('history', false);
      }
    },
    [root, wsId, ssh, workspaceKey],
  );

  // The first page follows the branch and the search, debounced.
  const [historyTick, setHistoryTick] = useState(0);
  useEffect(() => {
    if (!selectedBranch) return;
    const timer = setTimeout(
      () => {
        setVisible(10);
        void loadHistory(selectedBranch, commitSearch, 0, false);
      },
      ssh ? 360 : 180,
    );
    return () => clearTimeout(timer);
  }, [selectedBranch, commitSearch, ssh, loadHistory, historyTick]);

  useEffect(() => {
    void Promise.resolve().then(() => {
      void loadPanel();
      void loadBranches(false);
    });
  }, [loadPanel, loadBranches]);

  // Details of the selected commit.
  useEffect(() => {
    const id = ++counters.current.details;
    const sha = selectedCommit;
    const known =
      history && history.key === workspaceKey && sha && history.commits.some((c) => c.sha === sha);
    void Promise.resolve().then(async () => {
      if (id !== counters.current.details) return;
      if (!known || !sha) {
        setDetails(null);
        return;
      }
      mark('details', true);
      try {
        const cacheKey = [workspaceKey, sha, DIFF_LINES].join('::');
        let answer = ssh ? sshDetails.get(cacheKey) : undefined;
        if (!answer) {
          let pending = ssh ? detailsInFlight.get(cacheKey) : undefined;
          if (!pending) {
            pending = bridge.getGitCommitDetails(root, sha, DIFF_LINES, wsId);
            if (ssh) detailsInFlight.set(cacheKey, pending);
          }
          try {
            answer = await pending;
            if (ssh) sshDetails.set(cacheKey, answer);
          } finally {
            if (ssh) detailsInFlight.delete(cacheKey);
          }
        }
        if (id !== counters.current.details) return;
        setDetails(answer);
        setError('details', null);
        const files = list(answer.files);
        setActiveCommitFile(files[0] ? commitFileKey(files[0]) : null);
      } catch (e) {
        if (id === counters.current.details) setError('details', failureText(e));
      } finally {
        if (id === counters.current.details) mark('details', false);
      }
    });
  }, [selectedCommit, history, workspaceKey, ssh, root, wsId]);

  const local = useMemo(() => list(branches?.localBranches).map(toBranch), [branches]);
  const remote = useMemo(() => list(branches?.remoteBranches).map(toBranch), [branches]);
  const current = typeof branches?.currentBranch === 'string' ? branches.currentBranch : null;
  const currentItem = local.find((b) => b.name === current);
  const facts: RepoFacts = { local, remote, current, upstream: currentItem?.upstream ?? null };
  const filter = branchFilter.trim().toLowerCase();
  const localTree = useMemo(
    () => localBranchTree(local.filter((b) => b.name.toLowerCase().includes(filter))),
    [local, filter],
  );
  const remoteTree = useMemo(
    () => remoteBranchTree(remote.filter((b) => b.name.toLowerCase().includes(filter))),
    [remote, filter],
  );
  const [seenTrees, setSeenTrees] = useState<[BranchGroup[], BranchGroup[]] | null>(null);
  if (!seenTrees || seenTrees[0] !== localTree || seenTrees[1] !== remoteTree) {
    setSeenTrees([localTree, remoteTree]);
    const next = new Set(expanded);
    for (const g of [...localTree, ...remoteTree]) next.add(g.key);
    if (selectedBranch) {
      const item = [...local, ...remote].find((b) => b.name === selectedBranch);
      if (item) {
        const segs = item.name.split('/');
        if (item.isRemote) {
          const r = item.remote ?? segs[0];
          const rest = segs[0] === r ? segs.slice(1) : segs;
          for (let i = 1; i < rest.length; i++) next.add(`remote:${r}/${rest.slice(0, i).join('/')}`);
        } else for (let i = 1; i < segs.length; i++) next.add(`local:${segs.slice(0, i).join('/')}`);
      }
    }
    setExpanded(next);
  }

  const fullReload = async () => {
    await Promise.all([loadPanel(), loadBranches(true)]);
    setHistoryTick((n) => n + 1);
  };
  const refresh = async () => {
    setError('operation', null);
    mark('refresh', true);
    try {
      await fullReload();
    } finally {
      mark('refresh', false);
    }
  };

  const staged = gitFiles(panel?.stagedFiles);
  const unstaged = gitFiles(panel?.unstagedFiles);
  const stats = useMemo(() => {
    const seen = new Map<string, GitFileStatus>();
    for (const f of [...staged, ...unstaged]) if (!seen.has(fileKey(f))) seen.set(fileKey(f), f);
    let additions = 0;
    let deletions = 0;
    for (const f of seen.values()) {
      additions += f.additions;
      deletions += f.deletions;
    }
    return { files: seen.size, additions, deletions };
  }, [staged, unstaged]);
  const ahead = currentItem?.ahead ?? 0;
  const rootName = rootFolderName(root, workspace.name);
  const branchLabel = current || String(panel?.branch ?? '') || workspace.branch || workspace.name || 'HEAD';
  const anyBusy = ['branchOp', 'push', 'pull', 'sync', 'fetch', 'refresh'].some((k) => busy[k]);
  const chipsEnabled = !!root && panel?.isGitRepo === true && !anyBusy;

  const clearChangeErrors = () => setErrors((e) => ({ ...e, commit: null, push: null, panel: null }));
  const fileAction = async (files: GitFileStatus[], call: (p: string) => Promise<unknown>) => {
    clearChangeErrors();
    try {
      for (const f of files) await call(f.path);
      await loadPanel();
    } catch (e) {
      setError('panel', failureText(e));
    }
  };
  const commit = async () => {
    const text = message.trim();
    if (!text) return;
    clearChangeErrors();
    mark('commit', true);
    try {
      await bridge.commitGitChanges(
        root,
        text,
        { stageAll: staged.length === 0 && unstaged.length > 0 },
        wsId,
      );
      setMessage('');
      changes.setActiveKey(null);
      await fullReload();
    } catch (e) {
      setError('commit', failureText(e));
    } finally {
      mark('commit', false);
    }
  };
  const quickPush = async () => {
    mark('push', true);
    setErrors((e) => ({ ...e, push: null, operation: null }));
    try {
      await bridge.pushGit(root, null, null, {}, wsId);
      await fullReload();
    } catch (e) {
      const text = failureText(e);
      setErrors((x) => ({ ...x, push: text, operation: text }));
    } finally {
      mark('push', false);
    }
  };

  const branchOp = async (run: () => Promise<unknown>) => {
    mark('branchOp', true);
    setError('operation', null);
    try {
      await run();
      setBranchDialog(null);
      await loadBranches(true);
      await loadPanel();
      setHistoryTick((n) => n + 1);
    } catch (e) {
      setError('operation', failureText(e));
    } finally {
      mark('branchOp', false);
    }
  };

  const storeWidths = (w: Widths) => {
    setWidths(w);
    write(WIDTHS_KEY, JSON.stringify(w));
  };
  useEffect(() => {
    const el = grid.current?.parentElement;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      const style = getComputedStyle(el);
      const inner = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      setWidths((w) => {
        const fitted = fitWidths(w, inner);
        if (fitted.some((v, i) => v !== w[i])) write(WIDTHS_KEY, JSON.stringify(fitted));
        return fitted.some((v, i) => v !== w[i]) ? fitted : w;
      });
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const resizing = {
    onDrag: (index: number, d: number, done: boolean) => {
      if (!dragStart.current) dragStart.current = widths;
      storeWidths(dragWidths(dragStart.current, index, d, grid.current?.clientWidth ?? window.innerWidth));
      if (done) dragStart.current = null;
    },
    onKey: (index: number, d: number) =>
      storeWidths(dragWidths(widths, index, d, grid.current?.clientWidth ?? window.innerWidth)),
  };

  const shownCommits = history?.commits.slice(0, visible) ?? [];
  const canLoadMore =
    shownCommits.length > 0 && (history?.hasMore === true || (history?.commits.length ?? 0) > visible);
  const loadMore = () => {
    const next = visible + 10;
    setVisible(next);
    if (history?.hasMore && next > history.commits.length && selectedBranch)
      void loadHistory(selectedBranch, commitSearch, history.commits.length, false);
  };
  const selectedItem = local.find((b) => b.name === selectedBranch);
  const detailFiles = list(details?.files);
  const chip = (kind: string, label: string, tooltip: string, Icon: typeof Upload, onClick: () => void) => (
    <TooltipButton
      tooltip={tooltip}
      ariaLabel={label}
      disabled={!chipsEnabled}
      className="flex items-center gap-1 rounded-full border border-gray-300 px-2.5 py-0.5 text-xs hover:bg-gray-50 disabled:opacity-50"
      onClick={onClick}
    >
      <Icon size={12} aria-hidden="true" className={busy[kind] ? 'animate-spin' : ''} />
      <span aria-hidden="true">{label}</span>
    </TooltipButton>
  );

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex flex-wrap items-center gap-2 border-b border-gray-200 px-3 py-2 text-xs">
        <h2 className="text-base font-semibold">Git</h2>
        <select
          aria-label="选择 Git 工作区"
          title={root}
          disabled={offered.length === 0}
          className="rounded border border-gray-300 px-1 py-0.5"
          value={wsId}
          onChange={(e) => onChoose(e.target.value)}
        >
          {offered.map((w) => (
            <option key={w.id} value={w.id}>
              {w.name}
            </option>
          ))}
        </select>
        <span className="rounded bg-gray-100 px-1.5 font-mono">HEAD {branchLabel}</span>
        <span data-worktree-state="">
          {stats.files > 0 ? `${stats.files}个文件已更改` : '工作区干净'}
          {stats.files > 0 && (
            <>
              {' '}
              <span className="text-green-700">+{stats.additions}</span>/
              <span className="text-red-700">-{stats.deletions}</span>
            </>
          )}
        </span>
        <span data-commit-count="">
          {busy.history && !history ? '加载提交中...' : `${history?.total ?? 0} 个提交`}
        </span>
        <span className="ml-auto flex items-center gap-1">
          {chip('pull', '拉取', '拉取远端变更', Download, () => setRemoteDialog('pull'))}
          {chip('push', '推送', '推送本地提交', Upload, () => setRemoteDialog('push'))}
          {chip('sync', '同步', '同步当前分支', ArrowDownUp, () => setRemoteDialog('sync'))}
          {chip('fetch', '获取', '获取远端更新', RefreshCcw, () => setRemoteDialog('fetch'))}
          {chip('refresh', '刷新', '刷新 Git 面板', RefreshCw, () => void refresh())}
          <CloseButton />
        </span>
      </div>
      {errors.operation && (
        <p role="alert" className="border-b border-red-200 bg-red-50 px-3 py-1 text-xs text-red-800">
          {errors.operation}
        </p>
      )}
      <div className="min-h-0 flex-1 overflow-auto">
        <div
          ref={grid}
          className="grid h-full min-h-0"
          style={{
            gridTemplateColumns: `${widths[0]}px 8px ${widths[1]}px 8px ${widths[2]}px 8px minmax(260px, 1fr)`,
            minWidth: widths[0] + widths[1] + widths[2] + 260 + 24,
          }}
        >
          <section aria-label="Changes" className="min-h-0 overflow-auto p-2">
            <ChangesPane
              changes={changes}
              staged={staged}
              unstaged={unstaged}
              rootName={rootName}
              ahead={ahead}
              refreshing={!!busy.refresh || !!busy.panel}
              onRefresh={() => void refresh()}
              notice={errors.panel && <p className="mt-1 text-xs text-red-700">{errors.panel}</p>}
              placeholder={busy.panel && !panel ? 'Loading changes...' : null}
              loaded={!!panel}
              commit={{
                message,
                onMessage: setMessage,
                committing: !!busy.commit,
                error: errors.commit ?? null,
                onCommit: () => void commit(),
              }}
              push={{ pushing: !!busy.push, error: errors.push ?? null, onPush: () => void quickPush() }}
              onOpen={(f) => void openWorktreeDiff(root, wsId, f, setDiff)}
              onStage={(f) => void fileAction([f], (p) => bridge.stageGitFile(root, p, wsId))}
              onUnstage={(f) => void fileAction([f], (p) => bridge.unstageGitFile(root, p, wsId))}
              onDiscard={(f) => void fileAction([f], (p) => bridge.discardGitFile(root, p, wsId))}
              onStageAll={() => void fileAction(unstaged, (p) => bridge.stageGitFile(root, p, wsId))}
              onUnstageAll={() => void fileAction(staged, (p) => bridge.unstageGitFile(root, p, wsId))}
              onDiscardAll={() => void fileAction(unstaged, (p) => bridge.discardGitFile(root, p, wsId))}
            />
          </section>
          <Resizer label="Resize changes and branches" index={0} value={widths[0]} min={170} {...resizing} />
          <section aria-label="Branches" className="min-h-0 overflow-auto p-2 text-xs">
            <div className="flex items-center gap-1">
              <h3 className="font-semibold">分支</h3>
              <div role="group" aria-label="分支操作" className="ml-auto flex gap-0.5">
                <TooltipButton
                  tooltip="新建分支"
                  onClick={() => {
                    setBranchInputs({ source: current ?? 'HEAD', name: '', checkout: true });
                    setBranchDialog('create');
                  }}
                >
                  <span aria-hidden="true">＋</span>
                </TooltipButton>
                <TooltipButton
                  tooltip="重命名分支"
                  disabled={!selectedItem}
                  onClick={() => {
                    setBranchInputs({
                      source: selectedBranch ?? '',
                      name: selectedBranch ?? '',
                      checkout: false,
                    });
                    setBranchDialog('rename');
                  }}
                >
                  <span aria-hidden="true">✎</span>
                </TooltipButton>
                <TooltipButton
                  tooltip="删除分支"
                  disabled={!selectedItem}
                  onClick={() => setBranchDialog('delete')}
                >
                  <X size={12} aria-hidden="true" />
                </TooltipButton>
                <TooltipButton
                  tooltip="合并分支"
                  disabled={!selectedItem || selectedItem.isCurrent || !current}
                  onClick={() => setBranchDialog('merge')}
                >
                  <GitMerge size={12} aria-hidden="true" />
                </TooltipButton>
              </div>
            </div>
            <input
              aria-label="搜索分支"
              placeholder="搜索分支"
              className="mt-1 w-full rounded border border-gray-300 px-2 py-0.5"
              value={branchFilter}
              onChange={(e) => setBranchFilter(e.target.value)}
            />
            {errors.branches && <p className="mt-1 text-red-700">{errors.branches}</p>}
            {busy.branches && !branches ? (
              <p className="mt-1 text-gray-600">正在加载分支…</p>
            ) : (
              <>
                <p className="mt-1 text-gray-600">全部分支</p>
                <BranchSection
                  title="本地"
                  toggleLabel="切换本地分支"
                  empty="未找到本地分支。"
                  open={localOpen}
                  onOpen={setLocalOpen}
                  groups={localTree}
                  expanded={expanded}
                  onToggle={(k) => setExpanded((s) => toggled(s, k))}
                  selected={selectedBranch}
                  onSelect={setSelectedBranch}
                />
                <BranchSection
                  title="远程"
                  toggleLabel="切换远程分支"
                  empty="未找到远程分支。"
                  open={remoteOpen}
                  onOpen={setRemoteOpen}
                  groups={remoteTree}
                  expanded={expanded}
                  onToggle={(k) => setExpanded((s) => toggled(s, k))}
                  selected={selectedBranch}
                  onSelect={setSelectedBranch}
                />
              </>
            )}
          </section>
          <Resizer label="Resize branches and commits" index={1} value={widths[1]} min={220} {...resizing} />
          <section aria-label="Commits" className="min-h-0 overflow-auto p-2 text-xs">
            <h3 className="font-semibold">Commits</h3>
            <input
              aria-label="Search commits"
              placeholder="Search commits"
              className="mt-1 w-full rounded border border-gray-300 px-2 py-0.5"
              value={commitSearch}
              onChange={(e) => setCommitSearch(e.target.value)}
            />
            {errors.history && <p className="mt-1 text-red-700">{errors.history}</p>}
            {busy.history && shownCommits.length === 0 ? (
              <p className="mt-1 text-gray-600">Loading commits…</p>
            ) : history && history.commits.length === 0 ? (
              <p className="mt-1 text-gray-600">No commits found.</p>
            ) : (
              shownCommits.map((c, i) => (
                <button
                  key={c.sha}
                  type="button"
                  aria-current={selectedCommit === c.sha ? 'true' : undefined}
                  data-commit={c.shortSha}
                  className={`flex w-full items-start gap-1.5 py-0.5 text-left ${selectedCommit === c.sha ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
                  onClick={() => setSelectedCommit(c.sha)}
                >
                  <span
                    aria-hidden="true"
                    className={`mt-1 h-2 w-2 shrink-0 rounded-full bg-blue-600 ${i === 0 ? 'ring-2 ring-blue-200' : ''}`}
                  />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate" title={c.summary || '(no message)'}>
                      {c.summary || '(no message)'}
                    </span>
                    <span className="block text-gray-600">
                      {c.shortSha} · {c.author || 'unknown'} · {commitAge(c.timestamp)}
                      {c.refs.length > 0 && (
                        <span title={c.refs.join(', ')}> · {c.refs.slice(0, 3).join(' · ')}</span>
                      )}
                    </span>
                  </span>
                </button>
              ))
            )}
            {canLoadMore && (
              <button type="button" disabled={busy.history} className="mt-1 text-blue-700" onClick={loadMore}>
                {busy.history ? 'Loading…' : 'Load more'}
              </button>
            )}
          </section>
          <Resizer label="Resize commits and details" index={2} value={widths[2]} min={260} {...resizing} />
          <section aria-label="Commit details" className="min-h-0 overflow-auto p-2 text-xs">
            <h3 className="font-semibold">
              {details
                ? `Changed Files ${detailFiles.length} files · +${Number(details.totalAdditions ?? 0)} / -${Number(details.totalDeletions ?? 0)}`
                : 'Commit Details'}
            </h3>
            {errors.details ? (
              <p className="text-red-700">{errors.details}</p>
            ) : busy.details && !details ? (
              <p className="text-gray-600">Loading commit details…</p>
            ) : !details ? (
              <p className="text-gray-600">Select a commit to view details.</p>
            ) : (
              <>
                <div role="group" aria-label="Changed files" className="mt-1">
                  {detailFiles.length === 0 && (
                    <p className="text-gray-600">No file changes in this commit.</p>
                  )}
                  {detailFiles.map((f) => {
                    const key = commitFileKey(f);
                    return (
                      <button
                        key={key}
                        type="button"
                        aria-current={activeCommitFile === key ? 'true' : undefined}
                        className={`flex w-full items-center gap-1 text-left ${activeCommitFile === key ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
                        onClick={() => {
                          setActiveCommitFile(key);
                          setDiff(commitFileDiff(f));
                        }}
                      >
                        <span className="w-3 font-mono">{statusLetter(String(f.status ?? ''))}</span>
                        <FileIcon filePath={String(f.path)} />
                        <span className="min-w-0 flex-1 truncate">{String(f.path)}</span>
                        <span className="text-green-700">+{Number(f.additions ?? 0)}</span>/
                        <span className="text-red-700">-{Number(f.deletions ?? 0)}</span>
                      </button>
                    );
                  })}
                </div>
                <dl className="mt-2 space-y-1">
                  <dt className="font-semibold">Title</dt>
                  <dd>{String(details.summary ?? '') || '(no message)'}</dd>
                  <dt className="font-semibold">Message</dt>
                  <dd className="whitespace-pre-wrap">
                    {String(details.message ?? '') || String(details.summary ?? '') || '(empty)'}
                  </dd>
                  <dd className="text-gray-600">
                    Author {String(details.author ?? '') || 'unknown'} · Time{' '}
                    {new Date(Number(details.commitTime ?? 0) * 1000).toLocaleString()} · Commit{' '}
                    {String(details.sha ?? '')}
                  </dd>
                </dl>
              </>
            )}
          </section>
        </div>
      </div>
      {diff && (
        <DiffDialog
          state={diff}
          style={changes.diffStyle}
          onStyleChange={changes.setDiffStyle}
          onClose={() => setDiff(null)}
        />
      )}
      {remoteDialog && (
        <RemoteDialog
          kind={remoteDialog}
          root={root}
          workspaceId={wsId}
          facts={facts}
          branchLabel={branchLabel}
          rootName={rootName}
          busy={busy}
          mark={mark}
          setErrors={setErrors}
          onClose={() => {
            const label = CHIP_LABELS[remoteDialog];
            setRemoteDialog(null);
            // The focus goes back to the chip that opened the dialog.
            requestAnimationFrame(() =>
              document
                .querySelector<HTMLButtonElement>(`[data-frame="git-drawer"] button[aria-label="${label}"]`)
                ?.focus(),
            );
          }}
          onDone={fullReload}
          onOpenCommitFile={(f) => setDiff(commitFileDiff(f))}
        />
      )}
      {branchDialog === 'create' && (
        <WorkbenchDialog title="新建分支" busy={!!busy.branchOp} onClose={() => setBranchDialog(null)}>
          <Field label="来源">
            <input
              className={INPUT}
              disabled={busy.branchOp}
              value={branchInputs.source}
              onChange={(e) => setBranchInputs({ ...branchInputs, source: e.target.value })}
            />
          </Field>
          <Field label="名称">
            <input
              data-initial-focus
              className={INPUT}
              disabled={busy.branchOp}
              value={branchInputs.name}
              onChange={(e) => setBranchInputs({ ...branchInputs, name: e.target.value })}
            />
          </Field>
          <label className="flex items-center gap-2 text-xs">
            <input
              type="checkbox"
              disabled={busy.branchOp}
              checked={branchInputs.checkout}
              onChange={(e) => setBranchInputs({ ...branchInputs, checkout: e.target.checked })}
            />
            创建后切换到该分支
          </label>
          <DialogButtons
            busy={!!busy.branchOp}
            confirm="创建"
            running="创建中…"
            disabled={!branchInputs.name.trim()}
            onCancel={() => setBranchDialog(null)}
            onConfirm={() =>
              void branchOp(() =>
                bridge.createGitBranch(
                  root,
                  branchInputs.name.trim(),
                  branchInputs.source.trim() || null,
                  branchInputs.checkout,
                  wsId,
                ),
              )
            }
          />
        </WorkbenchDialog>
      )}
      {branchDialog === 'rename' && selectedBranch && (
        <WorkbenchDialog title="重命名分支" busy={!!busy.branchOp} onClose={() => setBranchDialog(null)}>
          <Field label="原分支">
            <input className={INPUT} readOnly value={selectedBranch} />
          </Field>
          <Field label="新名称">
            <input
              className={INPUT}
              disabled={busy.branchOp}
              value={branchInputs.name}
              onChange={(e) => setBranchInputs({ ...branchInputs, name: e.target.value })}
            />
          </Field>
          <DialogButtons
            busy={!!busy.branchOp}
            confirm="重命名"
            running="重命名中…"
            disabled={!branchInputs.name.trim()}
            onCancel={() => setBranchDialog(null)}
            onConfirm={() =>
              void branchOp(() =>
                bridge.renameGitBranch(root, selectedBranch, branchInputs.name.trim(), wsId),
              )
            }
          />
        </WorkbenchDialog>
      )}
      {branchDialog === 'delete' && selectedBranch && (
        <WorkbenchDialog title="删除分支" busy={!!busy.branchOp} onClose={() => setBranchDialog(null)}>
          <p>{`确认删除分支 ${selectedBranch}？`}</p>
          <DialogButtons
            busy={!!busy.branchOp}
            confirm="删除"
            running="删除中…"
            onCancel={() => setBranchDialog(null)}
            onConfirm={() => void branchOp(() => bridge.deleteGitBranch(root, selectedBranch, false, wsId))}
          />
        </WorkbenchDialog>
      )}
      {branchDialog === 'merge' && selectedBranch && current && (
        <WorkbenchDialog title="合并分支" busy={!!busy.branchOp} onClose={() => setBranchDialog(null)}>
          <p>{`将 ${selectedBranch} 合并到当前分支 ${current}。`}</p>
          <DialogButtons
            busy={!!busy.branchOp}
            confirm="合并"
            running="合并中…"
            onCancel={() => setBranchDialog(null)}
            onConfirm={() => void branchOp(() => bridge.mergeGitBranch(root, selectedBranch, wsId))}
          />
        </WorkbenchDialog>
      )}
    </div>
  );
}
