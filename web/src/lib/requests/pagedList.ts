import { useCallback, useState } from 'react';
import { answerError } from './failure';
import { useLatest } from './latest';

export interface PageAnswer<T> {
  data?: T[] | null;
  nextCursor?: string | null;
  partialSource?: string | null;
}

export interface PagedListState<T> {
  entries: T[];
  cursor: string | null;
  partialSource: string | null;
  error: string | null;
  loading: boolean;
  loadingMore: boolean;
}

export type PageFetcher<T> = (cursor: string | null) => Promise<PageAnswer<T> | null>;

function emptyList<T>(): PagedListState<T> {
  return { entries: [], cursor: null, partialSource: null, error: null, loading: false, loadingMore: false };
}

/** One paged list with its own request counter; older answers are dropped. */
export function usePagedList<T>() {
  const [state, setState] = useState<PagedListState<T>>(emptyList);
  const latest = useLatest();
  const load = useCallback(
    async (fetchPage: PageFetcher<T> | null, append: boolean, cursor: string | null) => {
      const ticket = latest.take();
      if (!fetchPage) {
        setState(emptyList());
        return;
      }
      setState((s) => (append ? { ...s, loadingMore: true } : { ...s, loading: true, error: null }));
      try {
        const page = (await fetchPage(append ? cursor : null)) ?? {};
        if (!latest.holds(ticket)) return;
        setState((s) => ({
          entries: append ? [...s.entries, ...(page.data ?? [])] : (page.data ?? []),
          cursor: page.nextCursor ?? null,
          partialSource: page.partialSource ?? null,
          error: null,
          loading: false,
          loadingMore: false,
        }));
      } catch (e) {
        if (!latest.holds(ticket)) return;
        setState((s) =>
          append
            ? { ...s, loadingMore: false, error: answerError(e) }
            : { ...emptyList<T>(), error: answerError(e) },
        );
      }
    },
    [latest],
  );
  return { state, setState, load };
}

export type PagedList<T> = ReturnType<typeof usePagedList<T>>;
