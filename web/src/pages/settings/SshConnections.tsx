import { useState } from 'react';
import { Loader2, Plus } from 'lucide-react';
import type { AppSettings } from '../../lib/bridge/types';
import type { SshConnectionTestResult } from '../../lib/bridge/contract.gen';
import { pageStore, usePageStore } from '../../lib/store/store';
import { failureMessage } from './generalSettings';
import { SETTINGS_NOT_LOADED, writeSettingsList } from '../../lib/services/settingsWrite';
import { testSshConnection } from '../../lib/services/sshConnectionTest';
import { TextField } from './settingsControls';
import {
  blankConnection,
  connectionFrom,
  locationLabel,
  portFromInput,
  recordToSave,
  testFailure,
  withConnection,
  type AuthMode,
  type SshConnection,
} from './sshConnections';
import { RelatedWorkspaces, SavedConnections, SshTestResult } from './SshConnectionViews';

type Action = 'save' | 'delete' | 'test' | 'workspace';

const field = 'w-full rounded border px-2 py-1 text-sm';

function savedList(settings: AppSettings | null): SshConnection[] {
  return (settings?.sshConnections ?? []).map(connectionFrom);
}

function writeConnections(settings: AppSettings, list: SshConnection[]): Promise<AppSettings> {
  return writeSettingsList(settings, 'sshConnections', list);
}

/**
 * The tested connection as saved now, with what its test found: its workspaces show a failure
 * where they are listed, so it is kept.
 */
async function keepTested(record: SshConnection, change: Partial<SshConnection>): Promise<SshConnection> {
  const current = pageStore.store.getState().settings;
  if (!current) return record;
  const currentList = savedList(current);
  const tested: SshConnection = { ...(currentList.find((c) => c.id === record.id) ?? record), ...change };
  await writeConnections(current, withConnection(currentList, tested));
  return tested;
}

/** The "连接" section: saved SSH connections, their test, and remote workspaces mounted from them. */
export function SshConnections({ settings }: { settings: AppSettings | null }) {
  const workspaces = usePageStore((s) => s.workspaces);
  const addRemoteWorkspace = usePageStore((s) => s.addRemoteWorkspace);
  const list = savedList(settings);
  const [selectedId, setSelectedId] = useState<string | null>(list[0]?.id ?? null);
  const [form, setForm] = useState<SshConnection>(() => list[0] ?? blankConnection());
  const [labelsText, setLabelsText] = useState(form.labels.join(', '));
  const [remotePath, setRemotePath] = useState('');
  const [workspaceName, setWorkspaceName] = useState('');
  const [action, setAction] = useState<Action | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<SshConnectionTestResult | null>(null);
  const listKey = JSON.stringify(settings?.sshConnections ?? []);
  // Every action writes the settings list, so none starts before it has loaded.
  const busy = action !== null || !settings;

  // The form follows the saved list whenever the list, the form's id or the selected id changes;
  // an unsaved new connection stays as typed.
  const syncKey = `${listKey}|${selectedId}|${form.id}`;
  const [syncedKey, setSyncedKey] = useState('');
  if (syncKey !== syncedKey) {
    setSyncedKey(syncKey);
    const entry = list.find((c) => c.id === selectedId);
    if (entry) {
      setForm(entry);
      setLabelsText(entry.labels.join(', '));
    } else if (list.length > 0 && selectedId !== form.id) {
      setSelectedId(list[0].id);
      setForm(list[0]);
      setLabelsText(list[0].labels.join(', '));
    }
  }

  const reset = (next: SshConnection) => {
    setSelectedId(next.id);
    setForm(next);
    setLabelsText(next.labels.join(', '));
    setRemotePath('');
    setWorkspaceName('');
    setResult(null);
    setError(null);
  };

  const saveCore = async (): Promise<SshConnection> => {
    if (!settings) throw new Error(SETTINGS_NOT_LOADED);
    const saved = list.find((c) => c.id === form.id);
    const built = recordToSave(form, labelsText, saved);
    if ('error' in built) throw new Error(built.error);
    await writeConnections(settings, withConnection(list, built.record));
    setSelectedId(built.record.id);
    setForm(built.record);
    setLabelsText(built.record.labels.join(', '));
    return built.record;
  };

  const run = async (which: Action, body: () => Promise<void>) => {
    setAction(which);
    try {
      await body();
    } catch (e) {
      setError(failureMessage(e, '操作失败'));
    } finally {
      setAction(null);
    }
  };

  const save = () =>
    run('save', async () => {
      setError(null);
      await saveCore();
    });

  const test = () =>
    run('test', async () => {
      setError(null);
      setResult(null);
      const record = await saveCore();
      const keep = async (change: Partial<SshConnection>) => setForm(await keepTested(record, change));
      let answer: SshConnectionTestResult;
      try {
        answer = await testSshConnection(record);
      } catch (e) {
        await keep({ lastTestFailure: failureMessage(e, '连接测试失败。') });
        throw e;
      }
      setResult(answer);
      await keep({
        lastValidatedAt: new Date().toISOString(),
        detectedCliPaths: { ...answer.detectedCliPaths },
        lastTestFailure: testFailure(answer),
      });
    });

  const remove = () =>
    run('delete', async () => {
      if (!settings) throw new Error(SETTINGS_NOT_LOADED);
      setError(null);
      await writeConnections(
        settings,
        list.filter((c) => c.id !== form.id),
      );
      reset(blankConnection());
    });

  const mount = () =>
    run('workspace', async () => {
      setError(null);
      const record = await saveCore();
      if (!remotePath.trim()) throw new Error('请输入远程工作区路径。');
      await addRemoteWorkspace({
        name: workspaceName.trim() || undefined,
        remotePath: remotePath.trim(),
        connectionId: record.id,
        locationLabel: locationLabel(record),
      });
      setRemotePath('');
      setWorkspaceName('');
    });

  const isSaved = list.some((c) => c.id === form.id);
  const related = workspaces.filter((w) => w.locationKind === 'ssh' && w.connectionId === form.id);
  const edit = (change: Partial<SshConnection>) => setForm({ ...form, ...change });
  type TextKey = 'name' | 'host' | 'username' | 'remoteShell' | 'identityFile' | 'password' | 'proxyJump';
  const text = (id: string, label: string, key: TextKey, placeholder: string, type?: 'password') => (
    <TextField
      id={id}
      label={label}
      placeholder={placeholder}
      type={type}
      value={form[key]}
      onChange={(value) => edit({ [key]: value })}
    />
  );
  const spin = (which: Action) =>
    action === which && <Loader2 size={14} className="animate-spin" aria-hidden />;
  const button = 'flex items-center gap-1 rounded border px-3 py-1 text-sm disabled:opacity-50';
  const workspacesOf = (id: string) =>
    workspaces.filter((w) => w.locationKind === 'ssh' && w.connectionId === id).length;

  return (
    <section className="space-y-4 p-6" data-settings-section="connections">
      <header className="flex items-start gap-2">
        <div className="flex-1">
          <h1 className="text-xl font-semibold">连接</h1>
          <p className="text-sm text-gray-600">在应用内维护 SSH 连接，并基于连接创建独立的远程工作区。</p>
        </div>
        <button type="button" className={button} onClick={() => reset(blankConnection())}>
          <Plus size={14} aria-hidden />
          新建连接
        </button>
      </header>
      <div className="grid gap-4 lg:grid-cols-[280px_1fr]">
        <SavedConnections list={list} selectedId={selectedId} workspacesOf={workspacesOf} onPick={reset} />
        <div className="space-y-3 rounded-xl border bg-white p-4">
          <div className="grid gap-3 sm:grid-cols-2">
            {text('ssh-name', '连接名称', 'name', '例如：prod-shanghai')}
            {text('ssh-host', '主机', 'host', 'server.example.com')}
            {text('ssh-username', '用户名', 'username', 'ubuntu')}
            <TextField
              id="ssh-port"
              label="端口"
              type="number"
              value={String(form.port)}
              onChange={(value) => edit({ port: portFromInput(value) })}
            />
            <div>
              <label htmlFor="ssh-auth" className="block text-sm font-medium">
                认证方式
              </label>
              <select
                id="ssh-auth"
                className={field}
                value={form.authMode}
                onChange={(e) => edit({ authMode: e.target.value as AuthMode })}
              >
                <option value="agent">SSH Agent</option>
                <option value="identityFile">Identity file</option>
                <option value="password">Password</option>
              </select>
              <p className="text-xs text-gray-600">
                SSH Agent 适合本机已有密钥，Identity file 适合指定私钥文件，Password
                适合直接用服务器账号密码登录。
              </p>
            </div>
            {text('ssh-shell', '远程 Shell', 'remoteShell', 'bash')}
            {form.authMode === 'identityFile' &&
              text('ssh-identity', 'Identity file', 'identityFile', '~/.ssh/id_ed25519')}
            {form.authMode === 'password' &&
              text('ssh-password', '密码', 'password', '输入服务器账号密码', 'password')}
            {text('ssh-proxy', 'ProxyJump', 'proxyJump', 'jump.example.com')}
            <TextField
              id="ssh-labels"
              label="标签"
              placeholder="prod, shanghai"
              value={labelsText}
              onChange={setLabelsText}
            />
          </div>
          <div className="flex gap-2">
            <button type="button" className={button} disabled={busy} onClick={() => void save()}>
              {spin('save')}保存连接
            </button>
            <button type="button" className={button} disabled={busy} onClick={() => void test()}>
              {spin('test')}测试连接
            </button>
            {isSaved && (
              <button type="button" className={button} disabled={busy} onClick={() => void remove()}>
                {spin('delete')}删除
              </button>
            )}
          </div>
          {error && (
            <p role="alert" className="text-sm text-red-700">
              {error}
            </p>
          )}
          {result && <SshTestResult result={result} />}
          <div className="space-y-2 rounded border p-3">
            <h2 className="font-medium">创建远程工作区</h2>
            <p className="text-xs text-gray-600">保存连接后，把某个远程目录作为独立工作区挂进应用。</p>
            <div className="flex flex-wrap gap-2">
              <input
                aria-label="远程路径"
                className={`${field} flex-1`}
                placeholder="/srv/app"
                value={remotePath}
                onChange={(e) => setRemotePath(e.target.value)}
              />
              <input
                aria-label="工作区名称"
                className={`${field} flex-1`}
                placeholder="工作区名称，可选"
                value={workspaceName}
                onChange={(e) => setWorkspaceName(e.target.value)}
              />
              <button type="button" className={button} disabled={busy} onClick={() => void mount()}>
                {spin('workspace')}添加远程工作区
              </button>
            </div>
          </div>
          <RelatedWorkspaces related={related} />
        </div>
      </div>
    </section>
  );
}
