import { useEffect, useRef, useState, type Dispatch, type ReactNode, type SetStateAction } from 'react';
import { bridge } from '../../lib/bridge';
import type { JsonObject } from '../../lib/bridge/types';
import { failureText } from '../../lib/store/storeKit';
import { FileIcon } from '../FileIcon/FileIcon';
import { statusLetter } from './diffParse';
import { DialogButtons, Field, INPUT, WorkbenchDialog } from './WorkbenchDialog';
import {
  PULL_STRATEGIES,
  commitAge,
  defaultBranch,
  defaultRemote,
  knownRemotes,
  menuOpensUp,
  pullFlag,
  pullPreview,
  pushDefaults,
  remoteBranchNames,
  syncPreview,
  targetForRemote,
  targetScopes,
  type RepoFacts,
} from './workbenchModel';

export type RemoteKind = 'pull' | 'push' | 'sync' | 'fetch';

interface Props {
  kind: RemoteKind;
  root: string;
  workspaceId: string;
  facts: RepoFacts;
  branchLabel: string;
  rootName: string;
  busy: Record<string, boolean>;
  mark(key: string, on: boolean): void;
  setErrors: Dispatch<SetStateAction<Record<string, string | null>>>;
  onClose(): void;
  onDone(): Promise<void>;
  onOpenCommitFile(file: JsonObject): void;
}

interface PreviewCommit {
  sha: string;
  shortSha: string;
  summary: string;
  author: string;
  timestamp: number;
}

function usePushPreview(root: string, workspaceId: string, remote: string, branch: string, limit: number) {
  const [state, setState] = useState<{
    loading: boolean;
    error: string | null;
    targetFound: boolean;
    hasMore: boolean;
    commits: PreviewCommit[];
  }>({ loading: false, error: null, targetFound: true, hasMore: false, commits: [] });
  const counter = useRef(0);
  useEffect(() => {
    const id = ++counter.current;
    let alive = true;
    const r = remote.trim();
    const b = branch.trim();
    const timer = setTimeout(() => {
      if (!root || !r || !b) {
        setState({ loading: false, error: null, targetFound: true, hasMore: false, commits: [] });
        return;
      }
      setState((s) => ({ ...s, loading: true }));
      bridge.getGitPushPreview(root, { remote: r, branch: b, limit }, workspaceId).then(
        (answer: JsonObject) => {
          if (!alive || id !== counter.current) return;
          const commits = (Array.isArray(answer.commits) ? (answer.commits as JsonObject[]) : []).map(
            (c) => ({
              sha: String(c.sha ?? ''),
              shortSha: String(c.shortSha ?? ''),
              summary: String(c.summary ?? ''),
              author: String(c.author ?? ''),
              timestamp: Number(c.timestamp ?? 0),
            }),
          );
          setState({
            loading: false,
            error: null,
            targetFound: answer.targetFound !== false,
            hasMore: answer.hasMore === true,
            commits,
          });
        },
        (e: unknown) => {
          if (alive && id === counter.current)
            setState({
              loading: false,
              error: failureText(e),
              targetFound: true,
              hasMore: false,
              commits: [],
            });
        },
      );
    }, 180);
    return () => {
      // A newer change or the closing drops an answer still due.
      alive = false;
      clearTimeout(timer);
    };
  }, [root, workspaceId, remote, branch, limit]);
  return state;
}

interface DetailFolder {
  name: string;
  key: string;
  folders: DetailFolder[];
  files: JsonObject[];
}

/** Folders sorted by name, then files sorted by path. */
export function commitFileTree(files: JsonObject[]): DetailFolder {
  const root: DetailFolder = { name: '', key: '', folders: [], files: [] };
  for (const f of [...files].sort((a, b) => String(a.path).localeCompare(String(b.path)))) {
    let node = root;
    for (const segment of String(f.path).split('/').slice(0, -1)) {
      let next = node.folders.find((x) => x.name === segment);
      if (!next) {
        next = { name: segment, key: `${node.key}/${segment}`, folders: [], files: [] };
        node.folders.push(next);
      }
      node = next;
    }
    node.files.push(f);
  }
  const sort = (n: DetailFolder) => {
    n.folders.sort((a, b) => a.name.localeCompare(b.name));
    n.folders.forEach(sort);
  };
  sort(root);
  return root;
}

function PushCommitDetails({
  root,
  workspaceId,
  sha,
  rootName,
  onOpenFile,
}: {
  root: string;
  workspaceId: string;
  sha: string;
  rootName: string;
  onOpenFile(file: JsonObject): void;
}) {
  const [state, setState] = useState<{
    sha: string;
    details: JsonObject | null;
    error: string | null;
  } | null>(null);
  const [folded, setFolded] = useState<Set<string>>(new Set());
  useEffect(() => {
    let alive = true;
    bridge.getGitCommitDetails(root, sha, 10000, workspaceId).then(
      (details) => {
        if (alive) setState({ sha, details, error: null });
      },
      (e: unknown) => {
        if (alive) setState({ sha, details: null, error: failureText(e) });
      },
    );
    return () => {
      alive = false;
    };
  }, [root, workspaceId, sha]);
  if (!state || state.sha !== sha) return <p className="text-gray-600">正在加载提交详情…</p>;
  if (state.error) return <p className="text-red-700">{state.error}</p>;
  const d = state.details ?? {};
  const files = Array.isArray(d.files) ? (d.files as JsonObject[]) : [];
  const toggle = (key: string) =>
    setFolded((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const rows = (node: DetailFolder, depth: number): ReactNode[] => [
    ...node.folders.flatMap((f) => [
      <button
        key={f.key}
        type="button"
        aria-expanded={!folded.has(f.key)}
        className="block w-full text-left"
        style={{ paddingLeft: depth * 14 }}
        onClick={() => toggle(f.key)}
      >
        {f.name}/
      </button>,
      ...(folded.has(f.key) ? [] : rows(f, depth + 1)),
    ]),
    ...node.files.map((f) => (
      <button
        key={String(f.path)}
        type="button"
        className="flex w-full items-center gap-1 text-left hover:bg-gray-50"
        style={{ paddingLeft: depth * 14 }}
        onClick={() => onOpenFile(f)}
      >
        <span className="font-mono">{statusLetter(String(f.status ?? ''))}</span>
        <FileIcon filePath={String(f.path)} />
        <span className="min-w-0 flex-1 truncate">{String(f.path).split('/').pop()}</span>
        <span className="text-green-700">+{Number(f.additions ?? 0)}</span>/
        <span className="text-red-700">-{Number(f.deletions ?? 0)}</span>
      </button>
    )),
  ];
  return (
    <div data-push-details={sha}>
      <p className="font-medium">{String(d.summary ?? '') || '(no message)'}</p>
      <p className="font-mono">{String(d.sha ?? sha)}</p>
      <p className="text-gray-600">
        {String(d.author ?? '') || 'unknown'} · {new Date(Number(d.commitTime ?? 0) * 1000).toLocaleString()}
      </p>
      <h4 className="mt-1 font-semibold">变更文件 {files.length}</h4>
      {files.length === 0 ? (
        <p className="text-gray-600">这个提交没有文件变更。</p>
      ) : (
        <>
          <button
            type="button"
            aria-expanded={!folded.has('')}
            className="block w-full text-left"
            onClick={() => toggle('')}
          >
            {rootName}
          </button>
          {!folded.has('') && rows(commitFileTree(files), 1)}
        </>
      )}
    </div>
  );
}

function CommandBlock({ text }: { text: string }) {
  return (
    <pre className="rounded bg-gray-900 p-2 font-mono text-xs text-gray-100" data-command-preview="">
      {text}
    </pre>
  );
}

function Facts({ intent, will, wont }: { intent: string; will: string; wont: string }) {
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
      <dt className="font-semibold">操作意图</dt>
      <dd>{intent}</dd>
      <dt className="font-semibold">将会发生</dt>
      <dd>{will}</dd>
      <dt className="font-semibold">不会发生</dt>
      <dd>{wont}</dd>
    </dl>
  );
}

export function RemoteDialog(props: Props) {
  if (props.kind === 'pull') return <PullDialog {...props} />;
  if (props.kind === 'push') return <PushDialog {...props} />;
  if (props.kind === 'sync') return <SyncDialog {...props} />;
  return <FetchDialog {...props} />;
}

function PullDialog({
  root,
  workspaceId,
  facts,
  branchLabel,
  busy,
  mark,
  setErrors,
  onClose,
  onDone,
}: Props) {
  const remotes = knownRemotes(facts.local, facts.remote, facts.upstream);
  const [remote, setRemote] = useState(defaultRemote(facts));
  const [branch, setBranch] = useState(defaultBranch(facts));
  const [strategy, setStrategy] = useState('none');
  const chosen = PULL_STRATEGIES.find((s) => s.id === strategy) ?? PULL_STRATEGIES[0];
  const names = remoteBranchNames(facts.remote, remote);
  const running = !!busy.pull;
  const run = async () => {
    mark('pull', true);
    setErrors((e) => ({ ...e, operation: null, push: null, commit: null }));
    try {
      await bridge.pullGit(
        root,
        remote.trim() || defaultRemote(facts),
        branch.trim() || defaultBranch(facts),
        pullFlag(strategy),
        workspaceId,
      );
      await onDone();
      onClose();
    } catch (e) {
      setErrors((x) => ({ ...x, operation: failureText(e) }));
    } finally {
      mark('pull', false);
    }
  };
  return (
    <WorkbenchDialog title="拉取变更" busy={running} onClose={onClose} wide>
      <p className="text-xs text-gray-600">确认本次 Git 操作的目标和影响后再执行。</p>
      <h3 className="font-semibold">参数设置</h3>
      <div className="grid grid-cols-2 gap-2">
        <Field label="远端">
          <select
            className={INPUT}
            disabled={running}
            value={remote}
            onChange={(e) => {
              const next = e.target.value;
              const nextNames = remoteBranchNames(facts.remote, next);
              setRemote(next);
              setBranch(nextNames.includes(branch) ? branch : (nextNames[0] ?? facts.current ?? 'main'));
            }}
          >
            {remotes.map((r) => (
              <option key={r}>{r}</option>
            ))}
          </select>
        </Field>
        <Field label="目标远端分支">
          <select
            className={INPUT}
            disabled={running}
            value={branch}
            onChange={(e) => setBranch(e.target.value)}
          >
            {(names.includes(branch) ? names : [branch, ...names]).map((n) => (
              <option key={n}>{n}</option>
            ))}
          </select>
        </Field>
      </div>
      <div className="text-xs text-gray-700" aria-hidden="true">
        修改选项
      </div>
      <div role="radiogroup" aria-label="拉取选项" className="flex flex-wrap gap-1">
        {PULL_STRATEGIES.map((s) => (
          <button
            key={s.id}
            type="button"
            role="radio"
            aria-checked={strategy === s.id}
            disabled={running}
            className={`rounded border px-2 py-0.5 text-xs ${strategy === s.id ? 'border-blue-600 bg-blue-50' : 'border-gray-300'}`}
            onClick={() => setStrategy(s.id)}
          >
            {s.label}
          </button>
        ))}
      </div>
      <p className="text-xs">
        {chosen.intent} {chosen.will}
      </p>
      <h3 className="font-semibold">执行前信息</h3>
      <p className="text-xs">
        当前分支：{branchLabel} {chosen.intent}
      </p>
      <h3 className="font-semibold">执行影响</h3>
      <Facts
        intent={chosen.intent}
        will={`${chosen.will} 会按所选远端、目标分支执行 pull。`}
        wont={chosen.wont}
      />
      <h3 className="font-semibold">命令预览</h3>
      <CommandBlock text={pullPreview(remote, branch, strategy)} />
      <DialogButtons
        busy={running}
        confirm="拉取"
        running="执行中…"
        onCancel={onClose}
        onConfirm={() => void run()}
      />
    </WorkbenchDialog>
  );
}

function PushDialog({
  root,
  workspaceId,
  facts,
  rootName,
  busy,
  mark,
  setErrors,
  onClose,
  onDone,
  onOpenCommitFile,
}: Props) {
  const defaults = pushDefaults(facts);
  const remotes = knownRemotes(facts.local, facts.remote, facts.upstream);
  const [remote, setRemote] = useState(defaults.remote);
  const [target, setTarget] = useState(defaults.target);
  const [pushTags, setPushTags] = useState(false);
  const [hooks, setHooks] = useState(true);
  const [lease, setLease] = useState(false);
  const [gerrit, setGerrit] = useState(false);
  const [topic, setTopic] = useState('');
  const [reviewers, setReviewers] = useState('');
  const [cc, setCc] = useState('');
  const [menuOpen, setMenuOpen] = useState(false);
  const [filter, setFilter] = useState('');
  const [scope, setScope] = useState<string | null>(null);
  const [up, setUp] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const preview = usePushPreview(root, workspaceId, remote, target, 120);
  const [selected, setSelected] = useState<string | null>(null);
  const shownSelected = preview.targetFound
    ? preview.commits.find((c) => c.sha === selected)
      ? selected
      : (preview.commits[0]?.sha ?? null)
    : null;
  const running = !!busy.push;
  const current = facts.current || 'HEAD';
  const names = remoteBranchNames(facts.remote, remote);
  const scopes = targetScopes(names, filter);
  const currentScope = facts.current && facts.current.includes('/') ? facts.current.split('/')[0] : '';
  const activeScope =
    scopes.find((s) => s.id === currentScope && facts.current && s.names.includes(facts.current))?.id ??
    scopes.find((s) => s.names.includes(target))?.id ??
    scopes.find((s) => s.id === scope)?.id ??
    scopes[0]?.id ??
    '';
  const openMenu = () => {
    const box = field.current?.getBoundingClientRect();
    const rows = scopes.reduce((n, s) => n + s.names.length + 1, 0);
    if (box) setUp(menuOpensUp(box, window.innerHeight, rows));
    setMenuOpen(true);
  };
  const shownTarget = target || facts.current || 'main';
  const canPush =
    !!remote.trim() &&
    !!target.trim() &&
    !running &&
    !preview.loading &&
    !preview.error &&
    preview.commits.length > 0;
  const run = async () => {
    onClose();
    mark('push', true);
    setErrors((e) => ({ ...e, push: null, operation: null }));
    try {
      await bridge.pushGit(
        root,
        remote.trim(),
        target.trim(),
        {
          pushTags,
          noVerify: !hooks,
          forceWithLease: lease,
          pushToGerrit: gerrit,
          topic: topic.trim() || null,
          reviewers: reviewers.trim() || null,
          cc: cc.trim() || null,
        },
        workspaceId,
      );
      await onDone();
    } catch (e) {
      const text = failureText(e);
      setErrors((x) => ({ ...x, push: text, operation: text }));
    } finally {
      mark('push', false);
    }
  };
  const active = scopes.find((s) => s.id === activeScope);
  return (
    <WorkbenchDialog title="推送变更" busy={running} onClose={onClose} wide>
      <p className="text-xs" data-push-summary="">
        将 {current} 推送到 {remote || 'origin'}:{shownTarget}
        {!preview.targetFound && ' (新分支)'}
      </p>
      <Field label="当前分支">
        <input className={INPUT} readOnly value={current} />
      </Field>
      <div className="grid grid-cols-2 gap-2">
        <div className="rounded border border-gray-200 p-2 text-xs" aria-label="待推送提交" role="group">
          <h3 className="font-semibold">
            待推送提交 {preview.targetFound ? preview.commits.length : '新分支'}
          </h3>
          {preview.loading ? (
            <p className="text-gray-600">正在加载推送预览提交…</p>
          ) : preview.error ? (
            <p className="text-red-700">{preview.error}</p>
          ) : !preview.targetFound ? (
            <>
              <p>目标远端分支不存在，将创建一个新的远端分支。</p>
              <p>{`将推送到 ${remote || 'origin'}/${target || 'main'}。`}</p>
            </>
          ) : preview.commits.length === 0 ? (
            <p className="text-gray-600">当前分支没有可推送的领先提交。</p>
          ) : (
            preview.commits.map((c) => (
              <button
                key={c.sha}
                type="button"
                aria-current={shownSelected === c.sha ? 'true' : undefined}
                data-push-commit={c.shortSha}
                className={`block w-full text-left ${shownSelected === c.sha ? 'bg-blue-50' : ''}`}
                onClick={() => setSelected(c.sha)}
              >
                {c.summary || '(no message)'} · {c.shortSha} · {c.author || 'unknown'} ·{' '}
                {commitAge(c.timestamp)}
              </button>
            ))
          )}
          {preview.hasMore && (
            <p className="text-gray-600">{`仅展示最近 ${preview.commits.length} 条提交。`}</p>
          )}
        </div>
        <div className="rounded border border-gray-200 p-2 text-xs">
          <h3 className="font-semibold">提交详情</h3>
          {!preview.targetFound ? (
            <p className="text-gray-600">新分支预览不显示已有远端对比详情。</p>
          ) : shownSelected ? (
            <PushCommitDetails
              root={root}
              workspaceId={workspaceId}
              sha={shownSelected}
              rootName={rootName}
              onOpenFile={onOpenCommitFile}
            />
          ) : (
            <p className="text-gray-600">选择左侧提交可查看详情。</p>
          )}
        </div>
      </div>
      <div className="grid grid-cols-2 gap-2">
        <Field label="远端">
          <select
            className={INPUT}
            disabled={running}
            value={remote}
            onChange={(e) => {
              setRemote(e.target.value);
              setTarget(targetForRemote(facts, e.target.value, target));
              setFilter('');
            }}
          >
            {remotes.map((r) => (
              <option key={r}>{r}</option>
            ))}
          </select>
        </Field>
        <div className="relative">
          <Field label="目标远端分支">
            <div className="flex gap-1">
              <input
                ref={field}
                className={INPUT}
                disabled={running}
                placeholder={facts.current || 'main'}
                value={target}
                onFocus={openMenu}
                onChange={(e) => {
                  setTarget(e.target.value);
                  setFilter(e.target.value);
                  openMenu();
                }}
                onKeyDown={(e) => {
                  if (e.key === 'Escape' && menuOpen) {
                    e.preventDefault();
                    e.stopPropagation();
                    setMenuOpen(false);
                  }
                }}
              />
              <button
                type="button"
                aria-label="切换目标远端分支列表"
                aria-expanded={menuOpen}
                disabled={running}
                className="rounded border border-gray-300 px-1"
                onClick={() => {
                  if (menuOpen) setMenuOpen(false);
                  else {
                    setFilter('');
                    openMenu();
                  }
                }}
              >
                ▾
              </button>
            </div>
          </Field>
          {menuOpen && (
            <div
              role="listbox"
              aria-label="目标远端分支"
              className={`absolute right-0 left-0 z-10 max-h-80 overflow-auto rounded border border-gray-300 bg-white text-xs shadow ${up ? 'bottom-full' : 'top-full'}`}
              data-menu-direction={up ? 'up' : 'down'}
            >
              {scopes.length === 0 && <p className="p-2 text-gray-600">当前远端没有可选分支。</p>}
              {scopes.length > 1 ? (
                <div className="flex gap-1 border-b border-gray-200 p-1">
                  {scopes.map((s) => (
                    <button
                      key={s.id}
                      type="button"
                      aria-pressed={s.id === activeScope}
                      className={`rounded px-1 ${s.id === activeScope ? 'bg-gray-200' : ''}`}
                      onClick={() => setScope(s.id)}
                    >
                      {s.label} {s.names.length}
                    </button>
                  ))}
                </div>
              ) : (
                active && (
                  <p className="border-b border-gray-200 p-1 font-semibold">{`${active.label} ${active.names.length}`}</p>
                )
              )}
              {active?.names.map((n) => (
                <div
                  key={n}
                  role="option"
                  tabIndex={-1}
                  aria-selected={n === target}
                  title={n}
                  className={`cursor-pointer px-2 py-1 ${n === target ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => {
                    setTarget(n);
                    setFilter('');
                    setMenuOpen(false);
                  }}
                >
                  {n.split('/').pop()}
                  {active.id !== '' && ` · ${n}`}
                </div>
              ))}
            </div>
          )}
        </div>
      </div>
      <label className="flex items-center gap-2 text-xs">
        <input
          type="checkbox"
          disabled={running}
          checked={gerrit}
          onChange={(e) => setGerrit(e.target.checked)}
        />
        Push to Gerrit
      </label>
      {gerrit && (
        <>
          <p className="text-xs">
            将使用 <code>refs/for/{target}</code> 推送，并附带 topic/reviewers/cc 参数。
          </p>
          <div className="grid grid-cols-3 gap-2">
            <Field label="Topic">
              <input
                className={INPUT}
                disabled={running}
                value={topic}
                onChange={(e) => setTopic(e.target.value)}
              />
            </Field>
            <Field label="Reviewers">
              <input
                className={INPUT}
                disabled={running}
                placeholder="alice@example.com,bob@example.com"
                value={reviewers}
                onChange={(e) => setReviewers(e.target.value)}
              />
            </Field>
            <Field label="CC">
              <input
                className={INPUT}
                disabled={running}
                placeholder="carol@example.com"
                value={cc}
                onChange={(e) => setCc(e.target.value)}
              />
            </Field>
          </div>
        </>
      )}
      <div className="flex gap-3 text-xs">
        {(
          [
            ['推送 Tags', pushTags, setPushTags],
            ['运行 Hooks', hooks, setHooks],
            ['Force With Lease', lease, setLease],
          ] as const
        ).map(([label, on, set]) => (
          <label key={label} className="flex items-center gap-1">
            <input type="checkbox" disabled={running} checked={on} onChange={(e) => set(e.target.checked)} />
            {label}
          </label>
        ))}
      </div>
      <DialogButtons
        busy={running}
        confirm="推送"
        running="执行中…"
        disabled={!canPush}
        disabledTitle={preview.commits.length === 0 ? '当前没有可推送的领先提交。' : undefined}
        onCancel={onClose}
        onConfirm={() => void run()}
      />
    </WorkbenchDialog>
  );
}

function SyncDialog({ root, workspaceId, facts, busy, mark, setErrors, onClose, onDone }: Props) {
  const remote = defaultRemote(facts);
  const branch = defaultBranch(facts);
  const preview = usePushPreview(root, workspaceId, remote, branch, 5);
  const current = facts.current || 'HEAD';
  const item = facts.local.find((b) => b.name === facts.current);
  const running = !!busy.sync;
  const run = async () => {
    onClose();
    mark('sync', true);
    setErrors((e) => ({ ...e, operation: null, push: null, commit: null }));
    try {
      await bridge.syncGit(root, remote, branch, workspaceId);
      await onDone();
    } catch (e) {
      setErrors((x) => ({ ...x, operation: failureText(e) }));
    } finally {
      mark('sync', false);
    }
  };
  return (
    <WorkbenchDialog title="同步分支" busy={running} onClose={onClose}>
      <p className="text-xs">{`${current} -> ${remote}:${branch}`}</p>
      <CommandBlock text={syncPreview(remote, branch)} />
      <p className="text-xs">{`将当前分支 ${current} 与 ${remote}:${branch} 同步。`}</p>
      <p className="text-xs">{`领先 ${item?.ahead ?? 0} / 落后 ${item?.behind ?? 0}`}</p>
      {preview.loading && <p className="text-xs text-gray-600">正在加载同步预览…</p>}
      {preview.error && <p className="text-xs text-red-700">{preview.error}</p>}
      {preview.commits.slice(0, 5).map((c) => (
        <p key={c.sha} className="font-mono text-xs">
          {c.shortSha} {c.summary || '(no message)'}
        </p>
      ))}
      {!preview.loading && !preview.error && preview.targetFound && preview.commits.length === 0 && (
        <p className="text-xs text-gray-600">当前没有待同步的领先提交。</p>
      )}
      {!preview.targetFound && <p className="text-xs">远端还没有这个目标分支，首次同步时会创建它。</p>}
      <Facts
        intent="将当前分支与上游远端分支同步。"
        will="会先拉取远端最新提交，再把本地领先提交推送到目标分支。"
        wont="不会切换分支，也不会附带额外的 pull 策略或 push 扩展参数。"
      />
      <h3 className="font-semibold">示例命令</h3>
      <CommandBlock text={syncPreview(remote, branch)} />
      <DialogButtons
        busy={running}
        confirm="同步"
        running="执行中…"
        onCancel={onClose}
        onConfirm={() => void run()}
      />
    </WorkbenchDialog>
  );
}

function FetchDialog({ root, workspaceId, busy, mark, setErrors, onClose, onDone }: Props) {
  const running = !!busy.fetch;
  const run = async () => {
    onClose();
    mark('fetch', true);
    setErrors((e) => ({ ...e, operation: null }));
    try {
      await bridge.fetchGit(root, null, workspaceId);
      await onDone();
    } catch (e) {
      setErrors((x) => ({ ...x, operation: failureText(e) }));
    } finally {
      mark('fetch', false);
    }
  };
  return (
    <WorkbenchDialog title="获取远端更新" busy={running} onClose={onClose}>
      <p className="text-xs">全部远端 -&gt; 远端 refs</p>
      <CommandBlock text="git fetch --all" />
      <Facts
        intent="从全部远端获取最新 refs 和对象信息。"
        will="会把远端最新分支、标签以及提交元数据同步到本地仓库。"
        wont="不会切换分支、不会自动 pull，也不会修改当前工作区文件。"
      />
      <h3 className="font-semibold">示例命令</h3>
      <CommandBlock text="git fetch --all" />
      <DialogButtons
        busy={running}
        confirm="获取"
        running="执行中…"
        onCancel={onClose}
        onConfirm={() => void run()}
      />
    </WorkbenchDialog>
  );
}
