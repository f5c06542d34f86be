import { useState } from 'react';
import type { BranchOperation } from '../../lib/store/git/workbenchTypes';
import type { BranchDialogKind } from './BranchesPane';
import { DialogButtons, Field, INPUT, WorkbenchDialog } from './WorkbenchDialog';

export interface BranchDialogProps {
  kind: BranchDialogKind;
  /** The branch chosen in the list. */
  selected: string | null;
  current: string | null;
  busy: boolean;
  onClose(): void;
  onRun(operation: BranchOperation): void;
}

/** The dialog of one branch operation: create, rename, delete or merge. */
export function BranchDialog({ kind, selected, current, busy, onClose, onRun }: BranchDialogProps) {
  const [inputs, setInputs] = useState(() =>
    kind === 'rename'
      ? { source: selected ?? '', name: selected ?? '', checkout: false }
      : { source: current ?? 'HEAD', name: '', checkout: true },
  );
  const buttons = (confirm: string, running: string, operation: BranchOperation, disabled?: boolean) => (
    <DialogButtons
      busy={busy}
      confirm={confirm}
      running={running}
      disabled={disabled}
      onCancel={onClose}
      onConfirm={() => onRun(operation)}
    />
  );
  if (kind === 'create')
    return (
      <WorkbenchDialog title="新建分支" busy={busy} onClose={onClose}>
        <Field label="来源">
          <input
            className={INPUT}
            disabled={busy}
            value={inputs.source}
            onChange={(e) => setInputs({ ...inputs, source: e.target.value })}
          />
        </Field>
        <Field label="名称">
          <input
            data-initial-focus
            className={INPUT}
            disabled={busy}
            value={inputs.name}
            onChange={(e) => setInputs({ ...inputs, name: e.target.value })}
          />
        </Field>
        <label className="flex items-center gap-2 text-xs">
          <input
            type="checkbox"
            disabled={busy}
            checked={inputs.checkout}
            onChange={(e) => setInputs({ ...inputs, checkout: e.target.checked })}
          />
          创建后切换到该分支
        </label>
        {buttons(
          '创建',
          '创建中…',
          {
            kind: 'create',
            name: inputs.name.trim(),
            source: inputs.source.trim() || null,
            checkout: inputs.checkout,
          },
          !inputs.name.trim(),
        )}
      </WorkbenchDialog>
    );
  if (!selected) return null;
  if (kind === 'rename')
    return (
      <WorkbenchDialog title="重命名分支" busy={busy} onClose={onClose}>
        <Field label="原分支">
          <input className={INPUT} readOnly value={selected} />
        </Field>
        <Field label="新名称">
          <input
            className={INPUT}
            disabled={busy}
            value={inputs.name}
            onChange={(e) => setInputs({ ...inputs, name: e.target.value })}
          />
        </Field>
        {buttons(
          '重命名',
          '重命名中…',
          { kind: 'rename', from: selected, to: inputs.name.trim() },
          !inputs.name.trim(),
        )}
      </WorkbenchDialog>
    );
  if (kind === 'delete')
    return (
      <WorkbenchDialog title="删除分支" busy={busy} onClose={onClose}>
        <p>{`确认删除分支 ${selected}？`}</p>
        {buttons('删除', '删除中…', { kind: 'delete', name: selected })}
      </WorkbenchDialog>
    );
  if (!current) return null;
  return (
    <WorkbenchDialog title="合并分支" busy={busy} onClose={onClose}>
      <p>{`将 ${selected} 合并到当前分支 ${current}。`}</p>
      {buttons('合并', '合并中…', { kind: 'merge', source: selected })}
    </WorkbenchDialog>
  );
}
