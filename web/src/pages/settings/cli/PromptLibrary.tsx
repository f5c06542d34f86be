import { useState } from 'react';
import { RefreshCw } from 'lucide-react';
import type { AppSettings, CustomPromptTemplate } from '../../../lib/bridge/types';
import { visibleTemplates } from '../../../lib/chat/promptTemplates';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { NoticeLine, useTimedNotice } from '../settingsControls';
import { refreshSettings, writeSettingsList } from '../../../lib/services/settingsWrite';
import { errorText } from '../../../lib/services/externalFiles';
import {
  PROMPT_LIMIT,
  applyPromptImport,
  promptRecord,
  promptExportText,
  promptScope,
} from './libraryExchange';

import { PromptEditorForm, type Editor, type Scope } from './PromptEditorForm';
import { PromptGroups, promptGroups } from './PromptGroups';
import { PromptImportBox } from './PromptImportBox';
import { field } from '../settingsRows';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

/** The "提示词" section: prompt templates of one workspace and the global ones. */
export function PromptLibrary({
  settings,
  activeWorkspace,
  workspaces,
}: {
  settings: AppSettings | null;
  activeWorkspace: WorkspaceRecord | null;
  workspaces: WorkspaceRecord[];
}) {
  const templates = settings?.customPrompts ?? [];
  const [workspaceId, setWorkspaceId] = useState(activeWorkspace?.id ?? '');
  const [followed, setFollowed] = useState(activeWorkspace?.id ?? '');
  if ((activeWorkspace?.id ?? '') !== followed) {
    setFollowed(activeWorkspace?.id ?? '');
    setWorkspaceId(activeWorkspace?.id ?? '');
  }
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<'all' | Scope>('all');
  const [refreshing, setRefreshing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [importText, setImportText] = useState<string | null>(null);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [notice, setNotice] = useTimedNotice(2400);

  const chosen = workspaces.find((w) => w.id === workspaceId) ?? null;
  const visible = chosen
    ? visibleTemplates(
        templates.map((t) => ({ ...t, scope: promptScope(t) })),
        chosen.id,
      )
    : [];
  const groups = promptGroups(visible, filter, search);

  const write = async (list: CustomPromptTemplate[], done: string) => {
    setSaving(true);
    try {
      await writeSettingsList(settings, 'customPrompts', list);
      setNotice({ kind: 'success', text: done });
      return true;
    } catch (e) {
      setNotice({ kind: 'error', text: errorText(e) });
      return false;
    } finally {
      setSaving(false);
    }
  };

  const saveEditor = async () => {
    if (!editor) return;
    const name = editor.name.trim();
    if (!name) return setNotice({ kind: 'error', text: '提示词名称不能为空。' });
    if (editor.scope === 'workspace' && !chosen)
      return setNotice({ kind: 'error', text: '请先选择一个工作区。' });
    if (editor.content.length > PROMPT_LIMIT)
      return setNotice({ kind: 'error', text: '提示词长度不能超过 100000 个字符。' });
    const record = promptRecord(
      { ...editor, name },
      templates.find((t) => t.id === editor.targetId),
      chosen?.id ?? null,
    );
    const list =
      editor.mode === 'create'
        ? [record, ...templates]
        : templates.map((t) => (t.id === record.id ? record : t));
    if (await write(list, editor.mode === 'create' ? '已创建提示词。' : '已更新提示词。')) setEditor(null);
  };

  const move = (t: CustomPromptTemplate) => {
    const scope: Scope = promptScope(t) === 'workspace' ? 'global' : 'workspace';
    void write(
      templates.map((x) =>
        x.id === t.id
          ? {
              ...x,
              scope,
              workspaceId: scope === 'workspace' ? (chosen?.id ?? null) : null,
              updatedAt: Date.now(),
            }
          : x,
      ),
      '已移动提示词。',
    );
  };

  const remove = (t: CustomPromptTemplate) => {
    if (!window.confirm(`确定删除提示词 “${t.name}” 吗？`)) return;
    void write(
      templates.filter((x) => x.id !== t.id),
      '已删除提示词。',
    );
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(promptExportText(visible));
      setNotice({ kind: 'success', text: '已复制提示词 JSON。' });
    } catch (e) {
      setNotice({ kind: 'error', text: errorText(e) });
    }
  };

  const applyImport = async () => {
    if (importText === null || !chosen) return;
    const applied = applyPromptImport(importText, templates, chosen.id);
    if ('error' in applied) return setNotice({ kind: 'error', text: applied.error });
    if (await write(applied.list, '已导入提示词。')) setImportText(null);
  };

  const refresh = () => refreshSettings(setRefreshing, (text) => setNotice({ kind: 'error', text }));

  const openEditor = (t: CustomPromptTemplate | null, scope: Scope) => {
    setNotice(null);
    setEditor({
      mode: t ? 'edit' : 'create',
      targetId: t?.id ?? null,
      scope: t ? promptScope(t) : scope,
      name: t?.name ?? '',
      description: t?.description ?? '',
      argumentHint: t?.argumentHint ?? '',
      content: t?.content ?? '',
    });
  };

  return (
    <section className="space-y-4 p-6" data-settings-section="prompts">
      <header>
        <h1 className="text-xl font-semibold">Prompt Library</h1>
        <p className="text-sm text-gray-600">管理可在输入框中通过 slash command 注入的自定义提示词模板。</p>
      </header>
      <NoticeLine notice={notice} />
      {workspaces.length === 0 ? (
        <p className="text-sm">还没有可用工作区。</p>
      ) : (
        <div>
          <label htmlFor="prompt-workspace" className="block text-sm font-medium">
            工作区
          </label>
          <select
            id="prompt-workspace"
            className={field}
            value={workspaceId}
            onChange={(e) => setWorkspaceId(e.target.value)}
          >
            {!chosen && <option value="">—</option>}
            {workspaces.map((w) => (
              <option key={w.id} value={w.id}>
                {w.name}
              </option>
            ))}
          </select>
        </div>
      )}
      {!chosen ? (
        <p className="text-sm">请先选择一个工作区后再管理提示词。</p>
      ) : (
        <>
          <input
            aria-label="搜索提示词"
            className={field}
            placeholder="搜索提示词名称、描述或正文"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <div className="flex flex-wrap gap-2">
            <select
              aria-label="范围"
              className="rounded border px-2 py-1 text-sm"
              value={filter}
              onChange={(e) => setFilter(e.target.value as 'all' | Scope)}
            >
              <option value="all">全部范围</option>
              <option value="workspace">仅工作区</option>
              <option value="global">仅全局</option>
            </select>
            <button
              type="button"
              className={`${button} flex items-center gap-1`}
              disabled={refreshing}
              onClick={() => void refresh()}
            >
              <RefreshCw size={14} aria-hidden className={refreshing ? 'animate-spin' : ''} />
              刷新
            </button>
            <button type="button" className={button} onClick={() => void copy()}>
              复制 JSON
            </button>
            <button
              type="button"
              className={button}
              onClick={() => setImportText(importText === null ? '' : null)}
            >
              导入 JSON
            </button>
          </div>
          <div className="flex flex-wrap gap-2">
            <button type="button" className={button} onClick={() => openEditor(null, 'workspace')}>
              新建工作区 Prompt
            </button>
            <button type="button" className={button} onClick={() => openEditor(null, 'global')}>
              新建全局 Prompt
            </button>
          </div>
          {importText !== null && (
            <PromptImportBox
              text={importText}
              saving={saving}
              onChange={setImportText}
              onCancel={() => setImportText(null)}
              onApply={() => void applyImport()}
            />
          )}
          {editor && (
            <PromptEditorForm
              editor={editor}
              saving={saving}
              onChange={setEditor}
              onCancel={() => setEditor(null)}
              onSave={() => void saveEditor()}
            />
          )}
          {refreshing && <p className="text-sm">正在刷新提示词…</p>}
          {groups.every(([, list]) => list.length === 0) && !refreshing ? (
            <p className="text-sm">
              当前范围下还没有提示词，创建一个后就能在输入框里用 `/prompts:名称` 调出。
            </p>
          ) : (
            <PromptGroups
              groups={groups}
              saving={saving}
              onEdit={(t) => openEditor(t, promptScope(t))}
              onMove={move}
              onRemove={remove}
            />
          )}
        </>
      )}
    </section>
  );
}
