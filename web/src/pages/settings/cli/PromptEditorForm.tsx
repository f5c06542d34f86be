import { PROMPT_LIMIT } from './libraryExchange';
import { field } from '../settingsRows';

export type Scope = 'workspace' | 'global';

/** A prompt template being written: a new one, or the one `targetId` names. */
export interface Editor {
  mode: 'create' | 'edit';
  targetId: string | null;
  scope: Scope;
  name: string;
  description: string;
  argumentHint: string;
  content: string;
}

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

/** The form that creates or edits one prompt template. */
export function PromptEditorForm({
  editor,
  saving,
  onChange,
  onCancel,
  onSave,
}: {
  editor: Editor;
  saving: boolean;
  onChange(editor: Editor): void;
  onCancel(): void;
  onSave(): void;
}) {
  return (
    <div className="space-y-2 rounded-xl border bg-white p-3" data-prompt-editor="">
      <h2 className="font-medium">{editor.mode === 'create' ? '创建提示词' : '编辑提示词'}</h2>
      <div className="grid gap-2 sm:grid-cols-2">
        {(
          [
            ['prompt-name', '名称', 'name', ''],
            ['prompt-description', '描述', 'description', ''],
            ['prompt-hint', '参数提示', 'argumentHint', '例如：LANG="" STYLE=""'],
          ] as const
        ).map(([id, text, key, placeholder]) => (
          <div key={id}>
            <label htmlFor={id} className="block text-sm font-medium">
              {text}
            </label>
            <input
              id={id}
              className={field}
              placeholder={placeholder}
              value={editor[key]}
              onChange={(e) => onChange({ ...editor, [key]: e.target.value })}
            />
          </div>
        ))}
        <div>
          <label htmlFor="prompt-scope" className="block text-sm font-medium">
            范围
          </label>
          <select
            id="prompt-scope"
            className={field}
            value={editor.scope}
            onChange={(e) => onChange({ ...editor, scope: e.target.value as Scope })}
          >
            <option value="workspace">工作区</option>
            <option value="global">全局</option>
          </select>
        </div>
      </div>
      <div>
        <label htmlFor="prompt-content" className="block text-sm font-medium">
          正文
        </label>
        <textarea
          id="prompt-content"
          rows={8}
          maxLength={PROMPT_LIMIT}
          className={field}
          value={editor.content}
          onChange={(e) => onChange({ ...editor, content: e.target.value })}
        />
        <p className="text-xs text-gray-600">
          {editor.content.length}/{PROMPT_LIMIT}
        </p>
      </div>
      <div className="flex justify-end gap-2">
        <button type="button" className={button} disabled={saving} onClick={onCancel}>
          取消
        </button>
        <button type="button" className={button} disabled={saving} onClick={onSave}>
          {saving ? '保存中...' : '保存提示词'}
        </button>
      </div>
    </div>
  );
}
