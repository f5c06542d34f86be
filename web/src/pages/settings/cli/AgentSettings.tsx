import { useRef, useState } from 'react';
import { AgentIcon, DEFAULT_AGENT_ICON, iconOfAgent } from '../../../components/chat/agentIcons';
import type { AppSettings, CustomAgentConfig } from '../../../lib/bridge/types';
import { NoticeLine, SettingsDialog, useTimedNotice } from '../settingsControls';
import { AgentEditorDialog, type AgentEditor } from './AgentEditorDialog';
import {
  AgentExportDialog,
  AgentImportDialog,
  type AgentExport,
  type AgentImport,
} from './AgentExchangeDialogs';
import { refreshSettings, writeSettingsList } from '../../../lib/services/settingsWrite';
import { errorText } from '../../../lib/services/externalFiles';
import { saveAgentExport } from '../../../lib/services/agentExport';
import {
  AGENT_NAME_LIMIT,
  PROMPT_LIMIT,
  agentExportName,
  agentExportText,
  applyAgentImport,
  newLibraryId,
  readAgentImport,
} from './libraryExchange';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
const primary = 'rounded bg-blue-700 px-2 py-1 text-sm text-white disabled:opacity-50';

/** The "智能体" section: custom role agents, edited here and moved between installs as JSON. */
export function AgentSettings({ settings }: { settings: AppSettings | null }) {
  const agents = settings?.customAgents ?? [];
  const [notice, setNotice] = useTimedNotice(2800);
  const [refreshing, setRefreshing] = useState(false);
  const [editor, setEditor] = useState<AgentEditor | null>(null);
  const [pendingDelete, setPendingDelete] = useState<CustomAgentConfig | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [exporting, setExporting] = useState<AgentExport | null>(null);
  const [importing, setImporting] = useState<AgentImport | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const write = (list: CustomAgentConfig[]) => writeSettingsList(settings, 'customAgents', list);

  const openEditor = (agent: CustomAgentConfig | null) => {
    setEditor({
      mode: agent ? 'edit' : 'create',
      targetId: agent?.id ?? null,
      name: agent?.name ?? '',
      prompt: agent?.prompt ?? '',
      icon: agent ? iconOfAgent(agent) : DEFAULT_AGENT_ICON,
      error: null,
      saving: false,
    });
  };

  const saveEditor = async () => {
    if (!editor) return;
    const name = editor.name.trim();
    const prompt = editor.prompt.trim();
    if (!name || name.length > AGENT_NAME_LIMIT)
      return setEditor({ ...editor, error: '名称长度需要在 1 到 20 个字符之间。' });
    if (prompt.length > PROMPT_LIMIT)
      return setEditor({ ...editor, error: '提示词长度不能超过 100000 个字符。' });
    setEditor({ ...editor, saving: true, error: null });
    const list =
      editor.mode === 'create'
        ? [
            {
              id: newLibraryId('agent'),
              name,
              prompt: prompt || null,
              icon: editor.icon,
              createdAt: Date.now(),
            },
            ...agents,
          ]
        : agents.map((a) =>
            a.id === editor.targetId ? { ...a, name, prompt: prompt || null, icon: editor.icon } : a,
          );
    try {
      await write(list);
      setNotice({ kind: 'success', text: editor.mode === 'create' ? '已创建智能体。' : '已更新智能体。' });
      setEditor(null);
    } catch (e) {
      setEditor((ed) => ed && { ...ed, saving: false, error: errorText(e) });
    }
  };

  const remove = async () => {
    if (!pendingDelete) return;
    setDeleting(true);
    try {
      await write(agents.filter((a) => a.id !== pendingDelete.id));
      setNotice({ kind: 'success', text: '已删除智能体。' });
      setPendingDelete(null);
    } catch (e) {
      setNotice({ kind: 'error', text: errorText(e) });
    } finally {
      setDeleting(false);
    }
  };

  const refresh = () => refreshSettings(setRefreshing, (text) => setNotice({ kind: 'error', text }));

  const runExport = async () => {
    if (!exporting) return;
    setExporting({ ...exporting, saving: true });
    const text = agentExportText(agents.filter((a) => exporting.chosen.has(a.id)));
    const name = agentExportName();
    try {
      const saved = await saveAgentExport(name, text);
      setNotice({ kind: 'success', text: `已导出智能体配置。${saved ? ` ${saved}` : ''}` });
      setExporting(null);
    } catch (e) {
      setNotice({ kind: 'error', text: errorText(e) });
      setExporting((x) => x && { ...x, saving: false });
    }
  };

  const readImport = async (file: File) => {
    setImporting({
      loading: true,
      applying: false,
      fileName: file.name,
      items: [],
      chosen: new Set(),
      strategy: 'skip',
    });
    try {
      const items = readAgentImport(await file.text(), agents);
      setImporting({
        loading: false,
        applying: false,
        fileName: file.name,
        items,
        chosen: new Set(items.map((i) => i.incoming.id)),
        strategy: 'skip',
      });
    } catch (e) {
      setImporting(null);
      setNotice({ kind: 'error', text: errorText(e, '导入文件解析失败。') });
    }
  };

  const applyImport = async () => {
    if (!importing) return;
    setImporting({ ...importing, applying: true });
    const chosen = importing.items.filter((i) => importing.chosen.has(i.incoming.id));
    try {
      await write(applyAgentImport(agents, chosen, importing.strategy));
      setNotice({ kind: 'success', text: '已导入智能体配置。' });
      setImporting(null);
    } catch (e) {
      setNotice({ kind: 'error', text: errorText(e) });
      setImporting((x) => x && { ...x, applying: false });
    }
  };

  return (
    <section className="space-y-4 p-6" data-settings-section="agents">
      <header>
        <h1 className="text-xl font-semibold">智能体</h1>
        <p className="text-sm text-gray-600">
          管理可选的角色型智能体。选中的智能体会附着在会话上，并在发送时把角色提示注入到真实请求里。
        </p>
      </header>
      <NoticeLine notice={notice} />
      <div className="flex flex-wrap gap-2">
        <button type="button" className={button} disabled={refreshing} onClick={() => void refresh()}>
          {refreshing ? '刷新中...' : '刷新'}
        </button>
        <button
          type="button"
          className={button}
          disabled={agents.length === 0}
          onClick={() => setExporting({ saving: false, chosen: new Set(agents.map((a) => a.id)) })}
        >
          导出
        </button>
        <button type="button" className={button} onClick={() => fileInput.current?.click()}>
          导入
        </button>
        <input
          ref={fileInput}
          type="file"
          accept="application/json,.json"
          className="hidden"
          aria-label="导入智能体文件"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) void readImport(file);
          }}
        />
        <button type="button" className={primary} onClick={() => openEditor(null)}>
          新建智能体
        </button>
      </div>
      <h2 className="font-medium">自定义智能体</h2>
      {agents.length === 0 ? (
        <p className="text-sm">还没有创建任何智能体。</p>
      ) : (
        <ul className="grid gap-2">
          {agents.map((a) => (
            <li
              key={a.id}
              className="flex items-start gap-3 rounded-xl border bg-white p-3"
              data-agent-card={a.id}
            >
              <AgentIcon icon={iconOfAgent(a)} size={32} />
              <div className="min-w-0 flex-1">
                <p className="font-medium">{a.name}</p>
                <p className="text-xs text-gray-700" title={a.prompt ?? undefined}>
                  {a.prompt && a.prompt.length > 140 ? `${a.prompt.slice(0, 140)}...` : a.prompt}
                </p>
              </div>
              <button type="button" className={button} onClick={() => openEditor(a)}>
                编辑
              </button>
              <button type="button" className={button} onClick={() => setPendingDelete(a)}>
                删除
              </button>
            </li>
          ))}
        </ul>
      )}

      {editor && <AgentEditorDialog editor={editor} setEditor={setEditor} onSave={() => void saveEditor()} />}

      {pendingDelete && (
        <SettingsDialog title="删除智能体" locked={deleting} onClose={() => setPendingDelete(null)}>
          <p className="text-sm">确认删除 “{pendingDelete.name}” 吗？当前会话里保留的历史快照不会被移除。</p>
          <div className="flex justify-end gap-2">
            <button
              type="button"
              className={button}
              disabled={deleting}
              onClick={() => setPendingDelete(null)}
            >
              取消
            </button>
            <button type="button" className={primary} disabled={deleting} onClick={() => void remove()}>
              {deleting ? '删除中...' : '删除'}
            </button>
          </div>
        </SettingsDialog>
      )}

      {exporting && (
        <AgentExportDialog
          agents={agents}
          exporting={exporting}
          setExporting={setExporting}
          onExport={() => void runExport()}
        />
      )}

      {importing && (
        <AgentImportDialog
          importing={importing}
          setImporting={setImporting}
          onApply={() => void applyImport()}
        />
      )}
    </section>
  );
}
