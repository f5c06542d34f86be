import {
  UNASSIGNED_WORKSPACE,
  engineLabel,
  engineOf,
  entryKey,
  updatedText,
  type SessionEntry,
} from './sessionCatalog';

/** One session of a CLI's history: its title, marks, engine, time and workspace. */
export function SessionEntryRow({
  entry,
  selected,
  onToggle,
  onOpen,
  workspaceName,
}: {
  entry: SessionEntry;
  selected: boolean;
  onToggle(): void;
  /** Opens the session's conversation, or says why it cannot. */
  onOpen(): void;
  workspaceName(id: string): string | undefined;
}) {
  const engine = engineOf(entry.engine);
  const title = entry.title?.trim() || '未命名会话';
  const workspace =
    entry.workspaceId === UNASSIGNED_WORKSPACE
      ? '未归属历史'
      : entry.workspaceLabel || workspaceName(entry.workspaceId) || entry.workspaceId;
  const line = [engineLabel(engine), updatedText(entry.updatedAt), workspace, entry.sourceLabel]
    .filter(Boolean)
    .join(' · ');
  return (
    <li
      className="flex items-start gap-2 border-b px-3 py-2 last:border-b-0"
      data-session-row={entryKey(entry)}
    >
      <input type="checkbox" aria-label={title} checked={selected} onChange={onToggle} className="mt-1" />
      <span className="rounded bg-gray-100 px-1 text-xs">{engineLabel(engine)}</span>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1 text-sm">
          <button type="button" className="text-left font-medium hover:underline" onClick={onOpen}>
            {title}
          </button>
          {entry.archivedAt ? <span className="rounded bg-gray-200 px-1 text-xs">已归档</span> : null}
          {entry.attributionStatus === 'inferred-related' && (
            <span className="rounded bg-amber-100 px-1 text-xs">推断相关</span>
          )}
          {entry.attributionConfidence === 'high' && (
            <span className="rounded bg-green-100 px-1 text-xs">高置信</span>
          )}
          {entry.attributionConfidence === 'medium' && (
            <span className="rounded bg-blue-100 px-1 text-xs">中置信</span>
          )}
        </div>
        <p className="truncate text-xs text-gray-700">{line}</p>
      </div>
    </li>
  );
}
