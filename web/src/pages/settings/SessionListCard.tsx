import type { PageFetcher, PagedList } from '../../lib/requests/pagedList';
import { SessionEntryRow } from './SessionEntryRow';
import { entryKey, type SessionEntry } from './sessionCatalog';

/** One list of sessions under its heading, with the checkboxes of the selection and "load more". */
export function SessionListCard({
  heading,
  description,
  list,
  fetcher,
  selection,
  onToggle,
  onOpen,
  workspaceName,
}: {
  heading: string;
  description: string | null;
  list: PagedList<SessionEntry>;
  fetcher: () => PageFetcher<SessionEntry> | null;
  selection: Set<string>;
  onToggle(key: string): void;
  onOpen(entry: SessionEntry): void;
  workspaceName(id: string): string | undefined;
}) {
  return (
    <div className="rounded-xl border bg-white">
      <div className="border-b px-3 py-2">
        <h3 className="font-medium">{heading}</h3>
        {description && <p className="text-xs text-gray-600">{description}</p>}
      </div>
      <ul>
        {list.state.entries.map((e) => (
          <SessionEntryRow
            key={entryKey(e)}
            entry={e}
            selected={selection.has(entryKey(e))}
            onToggle={() => onToggle(entryKey(e))}
            onOpen={() => onOpen(e)}
            workspaceName={workspaceName}
          />
        ))}
      </ul>
      {list.state.cursor && (
        <button
          type="button"
          className="m-2 rounded border px-2 py-1 text-sm disabled:opacity-50"
          disabled={list.state.loadingMore}
          onClick={() => void list.load(fetcher(), true, list.state.cursor)}
        >
          {list.state.loadingMore ? '加载更多中...' : '加载更多'}
        </button>
      )}
    </div>
  );
}
