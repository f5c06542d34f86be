import { ModalDialog } from './ModalDialog';

/** Asks the name of a new file or folder in the files view. */
export function NewItemDialog({
  kind,
  where,
  name,
  onName,
  onCancel,
  onCreate,
}: {
  kind: 'file' | 'folder';
  where: string;
  name: string;
  onName(name: string): void;
  onCancel(): void;
  onCreate(): void;
}) {
  return (
    <ModalDialog title={kind === 'file' ? '新建文件' : '新建文件夹'} onCancel={onCancel}>
      <p className="text-xs text-gray-600">创建位置：{where}</p>
      <input
        autoFocus
        aria-label={kind === 'file' ? '输入文件名' : '输入文件夹名'}
        placeholder={kind === 'file' ? '输入文件名' : '输入文件夹名'}
        className="mt-2 w-full rounded border border-gray-300 px-2 py-1 text-sm"
        value={name}
        onChange={(e) => onName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') onCreate();
        }}
      />
      <div className="mt-3 flex justify-end gap-2">
        <button type="button" className="rounded px-3 py-1 text-sm hover:bg-gray-100" onClick={onCancel}>
          取消
        </button>
        <button
          type="button"
          disabled={!name.trim()}
          className="rounded bg-blue-600 px-3 py-1 text-sm text-white disabled:opacity-50"
          onClick={onCreate}
        >
          创建
        </button>
      </div>
    </ModalDialog>
  );
}

/** Asks before the selected file or folder goes to the trash. */
export function TrashItemDialog({
  name,
  folder,
  onCancel,
  onConfirm,
}: {
  name: string;
  folder: boolean;
  onCancel(): void;
  onConfirm(): void;
}) {
  return (
    <ModalDialog title="移到废纸篓" onCancel={onCancel}>
      <p className="text-sm">
        {folder ? `确认将文件夹“${name}”及其内容移到废纸篓吗？` : `确认将文件“${name}”移到废纸篓吗？`}
      </p>
      <div className="mt-3 flex justify-end gap-2">
        <button type="button" className="rounded px-3 py-1 text-sm hover:bg-gray-100" onClick={onCancel}>
          取消
        </button>
        <button type="button" className="rounded bg-red-600 px-3 py-1 text-sm text-white" onClick={onConfirm}>
          移到废纸篓
        </button>
      </div>
    </ModalDialog>
  );
}
