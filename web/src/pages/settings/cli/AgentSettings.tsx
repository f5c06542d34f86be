import { useEffect, useRef, useState } from 'react';
import {
  AVATAR_PICKER,
  AgentIcon,
  DEFAULT_AGENT_ICON,
  iconOfAgent,
} from '../../../components/chat/agentIcons';
import { ContentRenderer } from '../../../components/chat/ContentRenderer';
import { bridge, isDesktopShell } from '../../../lib/bridge';
import type { AppSettings, CustomAgentConfig } from '../../../lib/bridge/types';
import { NoticeLine, SettingsDialog, useTimedNotice } from '../settingsControls';
import { refreshSettings, writeSettingsList } from '../settingsWrite';
import { errorText } from './externalFile';
import {
  AGENT_NAME_LIMIT,
  PROMPT_LIMIT,
  agentExportName,
  agentExportText,
  applyAgentImport,
  newLibraryId,
  readAgentImport,
  type AgentImportItem,
  type AgentStrategy,
} from './libraryExchange';

interface Editor {
  mode: 'create' | 'edit';
  targetId: string | null;
  name: string;
  prompt: string;
  icon: string;
  error: string | null;
  saving: boolean;
}
interface ImportState {
  loading: boolean;
  applying: boolean;
  fileName: string;
  items: AgentImportItem[];
  chosen: Set<string>;
  strategy: AgentStrategy;
}

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
const primary = 'rounded bg-blue-700 px-2 py-1 text-sm text-white disabled:opacity-50';

function AvatarPicker({ value, onChange }: { value: string; onChange(id: string): void }) {
  const [open, setOpen] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (!open) return;
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
    const away = (e: PointerEvent) => {
      if (!list.current?.parentElement?.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener('pointerdown', away);
    return () => window.removeEventListener('pointerdown', away);
  }, [open]);
  const chosen = AVATAR_PICKER.find((a) => a.id === value);
  return (
    <div className="relative">
      <button
        type="button"
        id="agent-avatar"
        className={`${button} flex items-center gap-2`}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <AgentIcon icon={value} size={20} />
        {chosen?.label ?? '选择头像'}
      </button>
      {open && (
        <ul
          ref={list}
          role="listbox"
          aria-label="角色头像"
          className="absolute z-10 mt-1 max-h-60 w-64 overflow-auto rounded border bg-white shadow"
          onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), setOpen(false))}
        >
          {AVATAR_PICKER.map((a) => (
            <li key={a.id}>
              <button
                type="button"
                role="option"
                aria-selected={a.id === value}
                className={`flex w-full items-center gap-2 px-2 py-1 text-left text-sm ${a.id === value ? 'bg-blue-50' : ''}`}
                onClick={() => {
                  onChange(a.id);
                  setOpen(false);
                }}
              >
                <AgentIcon icon={a.id} size={20} />
                {a.label}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** The "智能体" section: custom role agents, edited here and moved between installs as JSON. */
export function AgentSettings({ settings }: { settings: AppSettings | null }) {
  const agents = settings?.customAgents ?? [];
  const [notice, setNotice] = useTimedNotice(2800);
  const [refreshing, setRefreshing] = useState(false);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [preview, setPreview] = useState(false);
  const [pendingDelete, setPendingDelete] = useState<CustomAgentConfig | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [exporting, setExporting] = useState<{ saving: boolean; chosen: Set<string> } | null>(null);
  const [importing, setImporting] = useState<ImportState | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const write = (list: CustomAgentConfig[]) => writeSettingsList(settings, 'customAgents', list);

  const openEditor = (agent: CustomAgentConfig | null) => {
    setPreview(false);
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
      // The web view has no save dialog: inside the shell the file goes to Downloads.
      if (isDesktopShell()) {
        const saved = await bridge.saveTextToDownloads(name, text);
        setNotice({ kind: 'success', text: `已导出智能体配置。${saved ? ` ${String(saved)}` : ''}` });
      } else {
        const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        link.click();
        URL.revokeObjectURL(url);
        setNotice({ kind: 'success', text: '已导出智能体配置。' });
      }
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

  const toggle = (set: Set<string>, id: string) => {
    const next = new Set(set);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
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

      {editor && (
        <SettingsDialog
          title={editor.mode === 'create' ? '新建智能体' : '编辑智能体'}
          onClose={() => setEditor(null)}
        >
          <div>
            <label htmlFor="agent-name" className="block text-sm font-medium">
              名称
            </label>
            <input
              id="agent-name"
              maxLength={AGENT_NAME_LIMIT}
              className="w-full rounded border px-2 py-1 text-sm"
              placeholder="例如：架构审查官"
              value={editor.name}
              onChange={(e) => setEditor({ ...editor, name: e.target.value })}
            />
            <p className="text-xs text-gray-600">
              {editor.name.length}/{AGENT_NAME_LIMIT}
            </p>
          </div>
          <div>
            <label htmlFor="agent-avatar" className="block text-sm font-medium">
              头像
            </label>
            <AvatarPicker value={editor.icon} onChange={(icon) => setEditor({ ...editor, icon })} />
          </div>
          <div>
            <div className="flex items-center">
              <label htmlFor="agent-prompt" className="flex-1 text-sm font-medium">
                角色提示词
              </label>
              <button type="button" className={button} onClick={() => setPreview(!preview)}>
                {preview ? '编辑' : '预览'}
              </button>
            </div>
            {preview ? (
              editor.prompt.trim() ? (
                <ContentRenderer content={editor.prompt} contentFormat="markdown" />
              ) : (
                <p className="text-sm text-gray-600">暂无内容可预览</p>
              )
            ) : (
              <textarea
                id="agent-prompt"
                rows={8}
                maxLength={PROMPT_LIMIT}
                className="w-full rounded border px-2 py-1 text-sm"
                placeholder="描述这个智能体的职责、风格、限制和交付方式。"
                value={editor.prompt}
                onChange={(e) => setEditor({ ...editor, prompt: e.target.value })}
              />
            )}
            <p className="text-xs text-gray-600">
              {editor.prompt.length}/{PROMPT_LIMIT}
            </p>
          </div>
          {editor.error && <p className="text-sm text-red-700">{editor.error}</p>}
          <div className="flex justify-end gap-2">
            <button type="button" className={button} onClick={() => setEditor(null)}>
              取消
            </button>
            <button
              type="button"
              className={primary}
              disabled={editor.saving}
              onClick={() => void saveEditor()}
            >
              {editor.saving ? '保存中...' : '保存'}
            </button>
          </div>
        </SettingsDialog>
      )}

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
        <SettingsDialog title="导出智能体" locked={exporting.saving} onClose={() => setExporting(null)}>
          <ul className="space-y-1">
            {agents.map((a) => (
              <li key={a.id}>
                <label className="flex items-center gap-2 text-sm">
                  <input
                    type="checkbox"
                    checked={exporting.chosen.has(a.id)}
                    onChange={() => setExporting({ ...exporting, chosen: toggle(exporting.chosen, a.id) })}
                  />
                  <AgentIcon icon={iconOfAgent(a)} size={20} />
                  {a.name}
                </label>
              </li>
            ))}
          </ul>
          <div className="flex justify-end gap-2">
            <button type="button" className={button} onClick={() => setExporting(null)}>
              取消
            </button>
            <button
              type="button"
              className={primary}
              disabled={exporting.saving || exporting.chosen.size === 0}
              onClick={() => void runExport()}
            >
              {exporting.saving ? '导出中...' : `导出 ${exporting.chosen.size} 个`}
            </button>
          </div>
        </SettingsDialog>
      )}

      {importing && (
        <SettingsDialog
          title="导入智能体"
          locked={importing.loading || importing.applying}
          onClose={() => setImporting(null)}
        >
          {importing.loading ? (
            <p className="text-sm">正在解析 {importing.fileName} ...</p>
          ) : (
            <>
              <p className="text-sm">
                共 {importing.items.length} 个 · 新增{' '}
                {importing.items.filter((i) => i.status === 'new').length} · 冲突{' '}
                {importing.items.filter((i) => i.status === 'update').length}
              </p>
              <div role="radiogroup" aria-label="冲突处理" className="flex gap-3 text-sm">
                {(
                  [
                    ['skip', '跳过冲突'],
                    ['overwrite', '覆盖现有'],
                    ['duplicate', '创建副本'],
                  ] as const
                ).map(([id, text]) => (
                  <label key={id} className="flex items-center gap-1">
                    <input
                      type="radio"
                      name="agent-import-strategy"
                      checked={importing.strategy === id}
                      onChange={() => setImporting({ ...importing, strategy: id })}
                    />
                    {text}
                  </label>
                ))}
              </div>
              <ul className="space-y-1">
                {importing.items.map((item) => (
                  <li key={item.incoming.id}>
                    <label className="flex items-center gap-2 text-sm">
                      <input
                        type="checkbox"
                        checked={importing.chosen.has(item.incoming.id)}
                        onChange={() =>
                          setImporting({ ...importing, chosen: toggle(importing.chosen, item.incoming.id) })
                        }
                      />
                      <AgentIcon icon={item.incoming.icon} size={20} />
                      <span className="flex-1">
                        {item.incoming.name}{' '}
                        <span className="text-xs text-gray-600">
                          {item.status === 'new'
                            ? '新建'
                            : `将更新 ${item.existing?.name || item.incoming.name}`}
                        </span>
                      </span>
                      <span className="rounded bg-gray-100 px-1 text-xs">
                        {item.status === 'new' ? 'NEW' : 'UPDATE'}
                      </span>
                    </label>
                  </li>
                ))}
              </ul>
            </>
          )}
          <div className="flex justify-end gap-2">
            <button
              type="button"
              className={button}
              disabled={importing.loading || importing.applying}
              onClick={() => setImporting(null)}
            >
              取消
            </button>
            <button
              type="button"
              className={primary}
              disabled={importing.loading || importing.applying || importing.chosen.size === 0}
              onClick={() => void applyImport()}
            >
              {importing.applying ? '导入中...' : `导入 ${importing.chosen.size} 个`}
            </button>
          </div>
        </SettingsDialog>
      )}
    </section>
  );
}
