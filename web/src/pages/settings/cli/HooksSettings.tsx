import { useCallback, useEffect, useState } from 'react';
import { useLatest } from '../../../lib/requests/latest';
import { RefreshCw } from 'lucide-react';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { errorText, readExternal } from '../../../lib/services/externalFiles';
import { userHooksFile, writeHooksFile } from '../../../lib/services/hooksFiles';
import { HookRowEditor } from './HookRowEditor';
import { HooksTarget } from './HooksTarget';
import { firstCli } from '../../../lib/clis';
import {
  documentText,
  hookPaths,
  newRow,
  parseHooksDocument,
  hooksBesideConfig,
  rowsForCli,
  rowsOf,
  withCodexHooksOn,
  withRows,
  type HookCli,
  type HookLevel,
  type HookRow,
  type JsonDoc,
} from './hooksDocument';

interface FileState {
  path: string;
  configPath: string | null;
  exists: boolean;
  truncated: boolean;
  loading: boolean;
  saving: boolean;
  error: string | null;
  notice: string | null;
  readOk: boolean;
  /** The version read, which a save names as the file it replaces. */
  version: string | null;
}

const field = 'w-full rounded border px-2 py-1 text-sm';
const label = 'block text-xs font-medium text-gray-700';

/** The "Hooks" section: the CLIs' lifecycle hooks in their own files, as a form or as JSON. */
export function HooksSettings({
  activeWorkspace,
  workspaces,
}: {
  activeWorkspace: WorkspaceRecord | null;
  workspaces: WorkspaceRecord[];
}) {
  // Project hooks live in the workspace's folder, which only a local workspace has here.
  const local = workspaces.filter((w) => w.locationKind !== 'ssh');
  const [cli, setCli] = useState<HookCli>(firstCli);
  const [level, setLevel] = useState<HookLevel>('user');
  const [workspaceId, setWorkspaceId] = useState(
    (local.find((w) => w.id === activeWorkspace?.id) ?? local[0])?.id ?? '',
  );
  const [rows, setRows] = useState<HookRow[]>([]);
  const [doc, setDoc] = useState<JsonDoc>({ hooks: {} });
  const [jsonText, setJsonText] = useState('');
  const [jsonMode, setJsonMode] = useState(false);
  const [reloads, setReloads] = useState(0);
  const [file, setFile] = useState<FileState>({
    path: '',
    configPath: null,
    exists: false,
    truncated: false,
    loading: true,
    saving: false,
    error: null,
    notice: null,
    readOk: false,
    version: null,
  });
  const workspace = local.find((w) => w.id === workspaceId) ?? null;
  if (workspaceId && !workspace)
    setWorkspaceId((local.find((w) => w.id === activeWorkspace?.id) ?? local[0])?.id ?? '');
  if (level === 'project' && !workspace?.rootPath && local.length === 0) setLevel('user');
  const root = level === 'project' ? (workspace?.rootPath ?? null) : null;

  const ticket = useLatest();
  const load = useCallback(async () => {
    // Only the newest read may show its answer.
    const mine = ticket.take();
    const userFile = level === 'user' ? await userHooksFile(cli) : null;
    if (!ticket.holds(mine)) return;
    const { path, configPath } = hookPaths(cli, level, root, userFile);
    const blank = {
      path,
      configPath,
      exists: false,
      truncated: false,
      loading: false,
      saving: false,
      notice: null,
      version: null,
    };
    if (!path) {
      setRows([]);
      setJsonText('');
      const error =
        level === 'project'
          ? '当前没有可用项目，无法解析项目级 Hooks 路径。'
          : '无法解析 CLI Hooks 配置路径。';
      return setFile({ ...blank, error, readOk: false });
    }
    try {
      const read = await readExternal(path);
      if (!ticket.holds(mine)) return;
      const parsed = parseHooksDocument(read.content);
      setDoc(parsed);
      setRows(rowsOf(parsed));
      setJsonText(JSON.stringify(parsed, null, 2));
      setFile({
        ...blank,
        exists: read.exists,
        truncated: read.truncated,
        error: null,
        notice: read.exists ? null : '配置文件还不存在，保存后会自动创建。',
        readOk: true,
        version: read.version,
      });
    } catch (e) {
      if (!ticket.holds(mine)) return;
      setRows([]);
      setJsonText('');
      setFile({ ...blank, error: errorText(e), readOk: false });
    }
  }, [cli, level, root, ticket]);

  useEffect(() => {
    // Started after the render, so its state changes come from the answers.
    void Promise.resolve().then(load);
  }, [load, reloads]);

  const save = async () => {
    if (!file.path || file.saving || !file.readOk || file.truncated) return;
    setFile((f) => ({ ...f, saving: true, error: null, notice: null }));
    try {
      const next = jsonMode ? parseHooksDocument(jsonText) : withRows(doc, rows);
      const text = documentText(next);
      const codexConfig =
        hooksBesideConfig(cli) && file.configPath ? { path: file.configPath, patch: withCodexHooksOn } : null;
      const version = await writeHooksFile(file.path, text, file.version, codexConfig);
      setDoc(next);
      setRows(rowsOf(next));
      setJsonText(text);
      setFile((f) => ({
        ...f,
        exists: true,
        truncated: false,
        saving: false,
        error: null,
        version,
        notice: hooksBesideConfig(cli)
          ? '已保存 Hooks 配置，并确保 Codex codex_hooks feature flag 开启；新的 CLI 会话会读取最新配置。'
          : '已保存 Hooks 配置；新的 CLI 会话会读取最新配置。',
      }));
    } catch (e) {
      setFile((f) => ({ ...f, saving: false, error: errorText(e) }));
    }
  };

  const chooseCli = (next: HookCli) => {
    setCli(next);
    setRows((r) => rowsForCli(r, next));
  };
  const editRow = (i: number, change: Partial<HookRow>) =>
    setRows((r) => r.map((row, j) => (j === i ? { ...row, ...change } : row)));
  const events = new Set(rows.map((r) => r.event.trim()).filter(Boolean));
  const commands = rows.filter((r) => r.command.trim()).length;
  const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

  return (
    <section className="space-y-4 p-6" data-settings-section="hooks">
      <header className="flex items-start gap-2">
        <div className="flex-1">
          <h1 className="text-xl font-semibold">Hooks</h1>
          <p className="text-sm text-gray-600">
            统一管理 Codex、Claude Code、Gemini CLI 的 hooks 配置，运行时仍由各自 CLI 接管。
          </p>
        </div>
        <button
          type="button"
          className={button}
          title="刷新 Hooks 配置"
          aria-label="刷新 Hooks 配置"
          disabled={file.loading}
          onClick={() => setReloads((n) => n + 1)}
        >
          <RefreshCw size={14} aria-hidden />
        </button>
      </header>
      <HooksTarget
        cli={cli}
        onCli={chooseCli}
        level={level}
        onLevel={setLevel}
        local={local}
        workspaceId={workspaceId}
        workspace={workspace}
        onWorkspace={setWorkspaceId}
        loading={file.loading}
        exists={file.exists}
        path={file.path}
        configPath={file.configPath}
        events={events.size}
        commands={commands}
      />
      {file.error && (
        <p role="alert" className="text-sm text-red-700">
          {file.error}
        </p>
      )}
      {file.truncated && <p className="text-sm text-amber-800">文件过大已被截断，暂不建议在这里保存。</p>}
      <div className="space-y-3 rounded-xl border bg-white p-4">
        <div className="flex flex-wrap items-center gap-2">
          <div className="flex-1">
            <h2 className="font-medium">Hooks 详情</h2>
            <p className="text-xs text-gray-600">保持结构统一。目标区负责定位，详情区负责编辑和预览。</p>
          </div>
          <button type="button" className={button} onClick={() => setRows((r) => [...r, newRow(cli)])}>
            添加 Hook
          </button>
          <button
            type="button"
            className={button}
            onClick={() => {
              if (!jsonMode) setJsonText(JSON.stringify(withRows(doc, rows), null, 2));
              else {
                try {
                  const parsed = parseHooksDocument(jsonText);
                  setDoc(parsed);
                  setRows(rowsOf(parsed));
                } catch (e) {
                  return setFile((f) => ({ ...f, error: errorText(e) }));
                }
              }
              setJsonMode(!jsonMode);
            }}
          >
            {jsonMode ? '切换到表单编辑' : '切换到 JSON 编辑'}
          </button>
          <button
            type="button"
            className="rounded bg-blue-700 px-2 py-1 text-sm text-white disabled:opacity-50"
            disabled={!file.path || file.saving || !file.readOk || file.truncated}
            onClick={() => void save()}
          >
            {file.saving ? '保存中' : '保存 Hooks 配置'}
          </button>
        </div>
        {jsonMode ? (
          <div>
            <label htmlFor="hooks-json" className={label}>
              JSON
            </label>
            <textarea
              id="hooks-json"
              rows={16}
              className={`${field} font-mono`}
              value={jsonText}
              onChange={(e) => setJsonText(e.target.value)}
            />
          </div>
        ) : rows.length === 0 ? (
          <div className="text-sm">
            <p className="font-medium">还没有 Hooks</p>
            <p className="text-gray-700">添加一条 Hook 后保存，CLI 会在后续会话生命周期中读取并执行。</p>
          </div>
        ) : (
          <ul className="space-y-2">
            {rows.map((row, i) => (
              <HookRowEditor
                key={i}
                cli={cli}
                row={row}
                i={i}
                onEdit={(change) => editRow(i, change)}
                onRemove={() => setRows((r) => r.filter((_, j) => j !== i))}
              />
            ))}
          </ul>
        )}
        {file.notice && (
          <p role="status" className="text-sm text-green-800">
            {file.notice}
          </p>
        )}
      </div>
    </section>
  );
}
