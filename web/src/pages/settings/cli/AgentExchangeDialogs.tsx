import type { CustomAgentConfig } from '../../../lib/bridge/types';
import { AgentIcon, iconOfAgent } from '../../../components/chat/agentIcons';
import { toggled } from '../../../lib/toggled';
import { SettingsDialog } from '../settingsControls';
import type { AgentImportItem, AgentStrategy } from './libraryExchange';

export interface AgentExport {
  saving: boolean;
  chosen: Set<string>;
}
export interface AgentImport {
  loading: boolean;
  applying: boolean;
  fileName: string;
  items: AgentImportItem[];
  chosen: Set<string>;
  strategy: AgentStrategy;
}

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
const primary = 'rounded bg-blue-700 px-2 py-1 text-sm text-white disabled:opacity-50';

/** Which agents go into the exported file. */
export function AgentExportDialog({
  agents,
  exporting,
  setExporting,
  onExport,
}: {
  agents: CustomAgentConfig[];
  exporting: AgentExport;
  setExporting(next: AgentExport | null): void;
  onExport(): void;
}) {
  return (
    <SettingsDialog title="导出智能体" locked={exporting.saving} onClose={() => setExporting(null)}>
      <ul className="space-y-1">
        {agents.map((a) => (
          <li key={a.id}>
            <label className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={exporting.chosen.has(a.id)}
                onChange={() => setExporting({ ...exporting, chosen: toggled(exporting.chosen, a.id) })}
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
          onClick={onExport}
        >
          {exporting.saving ? '导出中...' : `导出 ${exporting.chosen.size} 个`}
        </button>
      </div>
    </SettingsDialog>
  );
}

/** What an imported file holds, new or in conflict, and how conflicts are settled. */
export function AgentImportDialog({
  importing,
  setImporting,
  onApply,
}: {
  importing: AgentImport;
  setImporting(next: AgentImport | null): void;
  onApply(): void;
}) {
  return (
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
            共 {importing.items.length} 个 · 新增 {importing.items.filter((i) => i.status === 'new').length} ·
            冲突 {importing.items.filter((i) => i.status === 'update').length}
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
                      setImporting({ ...importing, chosen: toggled(importing.chosen, item.incoming.id) })
                    }
                  />
                  <AgentIcon icon={item.incoming.icon} size={20} />
                  <span className="flex-1">
                    {item.incoming.name}{' '}
                    <span className="text-xs text-gray-600">
                      {item.status === 'new' ? '新建' : `将更新 ${item.existing?.name || item.incoming.name}`}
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
          onClick={onApply}
        >
          {importing.applying ? '导入中...' : `导入 ${importing.chosen.size} 个`}
        </button>
      </div>
    </SettingsDialog>
  );
}
