import { PROMPTS_FORMAT } from './libraryExchange';
import { field } from '../settingsRows';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

/** The box a prompt list's JSON is pasted into and applied from. */
export function PromptImportBox({
  text,
  saving,
  onChange,
  onCancel,
  onApply,
}: {
  text: string;
  saving: boolean;
  onChange(text: string): void;
  onCancel(): void;
  onApply(): void;
}) {
  return (
    <div className="space-y-2 rounded-xl border bg-white p-3">
      <h2 className="font-medium">导入提示词</h2>
      <textarea
        aria-label="导入提示词"
        rows={6}
        className={`${field} font-mono`}
        placeholder={`粘贴 {"format":"${PROMPTS_FORMAT}","prompts":[...]}`}
        value={text}
        onChange={(e) => onChange(e.target.value)}
      />
      <div className="flex justify-end gap-2">
        <button type="button" className={button} onClick={onCancel}>
          取消
        </button>
        <button type="button" className={button} disabled={saving} onClick={onApply}>
          应用导入
        </button>
      </div>
    </div>
  );
}
