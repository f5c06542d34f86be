import type { HistoryCommit } from '../../lib/store/git/workbenchTypes';
import { commitAge } from './workbenchModel';

export interface CommitsPaneProps {
  search: string;
  onSearch(text: string): void;
  error: string | null | undefined;
  loading: boolean;
  /** The history has answered and holds no commit. */
  empty: boolean;
  shown: HistoryCommit[];
  selected: string | null;
  onSelect(sha: string): void;
  canLoadMore: boolean;
  onLoadMore(): void;
}

/** The history of the chosen branch, searchable, a page at a time. */
export function CommitsPane(props: CommitsPaneProps) {
  const { shown, selected, loading } = props;
  return (
    <section aria-label="Commits" className="min-h-0 overflow-auto p-2 text-xs">
      <h3 className="font-semibold">Commits</h3>
      <input
        aria-label="Search commits"
        placeholder="Search commits"
        className="mt-1 w-full rounded border border-gray-300 px-2 py-0.5"
        value={props.search}
        onChange={(e) => props.onSearch(e.target.value)}
      />
      {props.error && <p className="mt-1 text-red-700">{props.error}</p>}
      {loading && shown.length === 0 ? (
        <p className="mt-1 text-gray-600">Loading commits…</p>
      ) : props.empty ? (
        <p className="mt-1 text-gray-600">No commits found.</p>
      ) : (
        shown.map((c, i) => (
          <button
            key={c.sha}
            type="button"
            aria-current={selected === c.sha ? 'true' : undefined}
            data-commit={c.shortSha}
            className={`flex w-full items-start gap-1.5 py-0.5 text-left ${selected === c.sha ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
            onClick={() => props.onSelect(c.sha)}
          >
            <span
              aria-hidden="true"
              className={`mt-1 h-2 w-2 shrink-0 rounded-full bg-blue-600 ${i === 0 ? 'ring-2 ring-blue-200' : ''}`}
            />
            <span className="min-w-0 flex-1">
              <span className="block truncate" title={c.summary || '(no message)'}>
                {c.summary || '(no message)'}
              </span>
              <span className="block text-gray-600">
                {c.shortSha} · {c.author || 'unknown'} · {commitAge(c.timestamp)}
                {c.refs.length > 0 && (
                  <span title={c.refs.join(', ')}> · {c.refs.slice(0, 3).join(' · ')}</span>
                )}
              </span>
            </span>
          </button>
        ))
      )}
      {props.canLoadMore && (
        <button type="button" disabled={loading} className="mt-1 text-blue-700" onClick={props.onLoadMore}>
          {loading ? 'Loading…' : 'Load more'}
        </button>
      )}
    </section>
  );
}
