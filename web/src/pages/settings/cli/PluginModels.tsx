import { useState, type KeyboardEvent } from 'react';
import type { CliTab } from './CliTabs';
import {
  readCustomModels,
  writeCustomModels,
  type CustomModel as PluginModel,
} from '../../../lib/chat/customModels';
import { SettingsDialog } from '../settingsControls';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
const field = 'w-full rounded border px-2 py-1 text-sm';

/** The extra model ids a CLI offers in the model picker, kept in a dialog. */
export function PluginModels({ cli }: { cli: CliTab }) {
  const [models, setModels] = useState<PluginModel[]>(() => readCustomModels(cli));
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [form, setForm] = useState({ id: '', label: '', description: '' });
  const [error, setError] = useState<string | null>(null);
  const [shownCli, setShownCli] = useState(cli);
  if (shownCli !== cli) {
    setShownCli(cli);
    setModels(readCustomModels(cli));
  }
  const store = (next: PluginModel[]) => {
    setModels(next);
    writeCustomModels(cli, next);
  };
  const reset = () => {
    setEditing(null);
    setForm({ id: '', label: '', description: '' });
    setError(null);
  };
  const save = () => {
    const id = form.id.trim();
    if (!id) return setError('Model ID 不能为空。');
    if (models.some((m) => m.id === id && m.id !== editing)) return setError('Model ID 已存在。');
    const description = form.description.trim();
    const model: PluginModel = {
      id,
      label: form.label.trim() || id,
      ...(description ? { description } : {}),
    };
    store(editing === null ? [...models, model] : models.map((m) => (m.id === editing ? model : m)));
    reset();
  };
  const openDialog = () => setOpen(true);
  return (
    <>
      <div
        role="button"
        tabIndex={0}
        className="flex cursor-pointer items-center gap-2 rounded-xl border bg-white p-3"
        onClick={openDialog}
        onKeyDown={(e: KeyboardEvent) =>
          (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), openDialog())
        }
      >
        <span className="flex-1 font-medium">Plugin Models</span>
        {models.length > 0 && <span className="text-xs">{models.length}</span>}
        <span className={button}>管理模型</span>
      </div>
      {open && (
        <SettingsDialog
          title="管理 Plugin Models"
          onClose={() => {
            setOpen(false);
            reset();
          }}
        >
          <p className="text-xs text-gray-600">
            为当前 CLI 维护一组额外模型 ID，便于在模型选择器中直接使用。
          </p>
          <div className="space-y-2 rounded border p-3">
            <div className="flex items-center">
              <h3 className="flex-1 text-sm font-medium">{editing === null ? '新增模型' : '编辑模型'}</h3>
              {editing !== null && (
                <button type="button" className={button} onClick={reset}>
                  新建空白模型
                </button>
              )}
            </div>
            {(
              [
                ['plugin-id', 'Model ID', 'id'],
                ['plugin-label', '显示名称', 'label'],
                ['plugin-description', '描述（可选）', 'description'],
              ] as const
            ).map(([id, label, key]) => (
              <div key={id}>
                <label htmlFor={id} className="block text-xs font-medium">
                  {label}
                </label>
                <input
                  id={id}
                  className={field}
                  value={form[key]}
                  onChange={(e) => {
                    setForm({ ...form, [key]: e.target.value });
                    if (key === 'id') setError(null);
                  }}
                />
              </div>
            ))}
            {error && <p className="text-sm text-red-700">{error}</p>}
            <div className="flex justify-end gap-2">
              {editing !== null && (
                <button type="button" className={button} onClick={reset}>
                  取消编辑
                </button>
              )}
              <button type="button" className={button} onClick={save}>
                {editing === null ? '保存模型' : '保存变更'}
              </button>
            </div>
          </div>
          {models.length === 0 ? (
            <p className="text-sm">当前还没有自定义 Plugin Models。</p>
          ) : (
            <ul className="space-y-1">
              {models.map((m) => (
                <li key={m.id} className="flex items-center gap-2 rounded border px-2 py-1 text-sm">
                  <span className="min-w-0 flex-1">
                    <code>{m.id}</code>
                    {m.label !== m.id && <span className="ml-2">{m.label}</span>}
                    {m.description && <span className="block text-xs text-gray-600">{m.description}</span>}
                  </span>
                  <button
                    type="button"
                    className={button}
                    aria-label={`编辑 ${m.id}`}
                    onClick={() => {
                      setEditing(m.id);
                      setForm({ id: m.id, label: m.label, description: m.description ?? '' });
                    }}
                  >
                    编辑
                  </button>
                  <button
                    type="button"
                    className={button}
                    aria-label={`删除 ${m.id}`}
                    onClick={() => store(models.filter((x) => x.id !== m.id))}
                  >
                    删除
                  </button>
                </li>
              ))}
            </ul>
          )}
        </SettingsDialog>
      )}
    </>
  );
}
