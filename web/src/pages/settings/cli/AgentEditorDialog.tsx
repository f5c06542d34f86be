import { useState } from 'react';
import { ContentRenderer } from '../../../components/chat/ContentRenderer';
import { SettingsDialog } from '../settingsControls';
import { AvatarPicker } from './AvatarPicker';
import { AGENT_NAME_LIMIT, PROMPT_LIMIT } from './libraryExchange';

export interface AgentEditor {
  mode: 'create' | 'edit';
  targetId: string | null;
  name: string;
  prompt: string;
  icon: string;
  error: string | null;
  saving: boolean;
}

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
const primary = 'rounded bg-blue-700 px-2 py-1 text-sm text-white disabled:opacity-50';

/** A custom agent's name, avatar and role prompt, with a preview of the prompt. */
export function AgentEditorDialog({
  editor,
  setEditor,
  onSave,
}: {
  editor: AgentEditor;
  setEditor(editor: AgentEditor | null): void;
  onSave(): void;
}) {
  const [preview, setPreview] = useState(false);
  return (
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
        <button type="button" className={primary} disabled={editor.saving} onClick={onSave}>
          {editor.saving ? '保存中...' : '保存'}
        </button>
      </div>
    </SettingsDialog>
  );
}
