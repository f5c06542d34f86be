import { useLayoutEffect, useRef } from 'react';
import type { HistoryCommit } from '../../lib/store/git/workbenchTypes';
import { commitAge } from './workbenchModel';
import { useRowWindow, windowRows } from '../rowWindow';

// Every row has this height, so the list can be a window over the whole history.
export const COMMIT_ROW_PX = 36;
// A scroll height browsers still draw: deeper history is reached by search.
const MAX_ROWS = 500000;

export interface CommitsPaneProps {
  search: string;
  onSearch(text: string): void;
  error: string | null | undefined;
  loading: boolean;
  /** The history has answered and holds no commit. */
  empty: boolean;
  /** The loaded commits at their places in the history; a page not read yet leaves a gap. */
  commits: (HistoryCommit | undefined)[];
  /** Rows of the whole history the list spans. */
  rows: number;
  selected: string | null;
  onSelect(sha: string): void;
  /** A row in view that is not loaded yet: the first such one. */
  onNeed(index: number): void;
  canLoadMore: boolean;
  onLoadMore(): void;
}

const commitRowTop = (i: number) => i * COMMIT_ROW_PX;

/** The history of the chosen branch, searchable, drawn as a window that loads as it scrolls. */
export function CommitsPane(props: CommitsPaneProps) {
  const { commits, selected, loading } = props;
  const pane = useRef<HTMLElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const rows = Math.min(MAX_ROWS, Math.max(props.rows, commits.length));
  const range = useRowWindow(pane, list, rows, commitRowTop);
  const { from, to } = range ? windowRows(range, rows) : windowRows(null, commits.length);
  const missing = (() => {
    for (let i = from; i < to; i += 1) if (!commits[i]) return i;
    return -1;
  })();
  const { onNeed } = props;
  // Asked again whenever a page lands or the reading ends, until the rows in view are loaded.
  useLayoutEffect(() => {
    if (missing >= 0 && range) onNeed(missing);
  }, [missing, range, loading, commits, onNeed]);
  const shown = commits.length > 0;

  const rowsInView = [];
  for (let i = from; i < to; i += 1) {
    const c = commits[i];
    const top = i * COMMIT_ROW_PX;
    rowsInView.push(
      c ? (
        <button
          key={c.sha}
          type="button"
          aria-current={selected === c.sha ? 'true' : undefined}
          data-commit={c.shortSha}
          data-row={i}
          className={`absolute inset-x-0 flex items-start gap-1.5 overflow-hidden py-0.5 text-left ${selected === c.sha ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
          style={{ top, height: COMMIT_ROW_PX }}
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
            <span className="block truncate text-gray-600">
              {c.shortSha} · {c.author || 'unknown'} · {commitAge(c.timestamp)}
              {c.refs.length > 0 && (
                <span title={c.refs.join(', ')}> · {c.refs.slice(0, 3).join(' · ')}</span>
              )}
            </span>
          </span>
        </button>
      ) : (
        <div
          key={`row-${i}`}
          aria-hidden="true"
          className="absolute inset-x-0 flex items-center gap-1.5 py-0.5"
          style={{ top, height: COMMIT_ROW_PX }}
        >
          <span className="h-2 w-2 shrink-0 rounded-full bg-gray-300" />
          <span className="h-3 flex-1 rounded bg-gray-100" />
        </div>
      ),
    );
  }

  return (
    <section ref={pane} aria-label="Commits" className="relative min-h-0 overflow-auto p-2 text-xs">
      <h3 className="font-semibold">Commits</h3>
      <input
        aria-label="Search commits"
        placeholder="Search commits"
        className="mt-1 w-full rounded border border-gray-300 px-2 py-0.5"
        value={props.search}
        onChange={(e) => props.onSearch(e.target.value)}
      />
      {props.error && <p className="mt-1 text-red-700">{props.error}</p>}
      {loading && !shown ? (
        <p className="mt-1 text-gray-600">Loading commits…</p>
      ) : props.empty ? (
        <p className="mt-1 text-gray-600">No commits found.</p>
      ) : (
        <div
          ref={list}
          className="relative"
          style={{ height: (range ? rows : to) * COMMIT_ROW_PX }}
          data-commit-rows={rows}
        >
          {rowsInView}
        </div>
      )}
      {props.canLoadMore && (
        <button type="button" disabled={loading} className="mt-1 text-blue-700" onClick={props.onLoadMore}>
          {loading ? 'Loading…' : 'Load more'}
        </button>
      )}
    </section>
  );
}
