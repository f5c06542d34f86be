import { useEffect, useState } from 'react';
import { useLatest } from '../requests/latest';
import { bridge } from '../bridge';
import type { WorkspaceTextSearchResponse } from '../bridge/contract.gen';
import { failureText } from '../requests/failure';

export type SearchResult = WorkspaceTextSearchResponse;

/** What the search box holds; the include and exclude fields as typed, blank meaning none. */
export interface SearchInput {
  query: string;
  caseSensitive: boolean;
  wholeWord: boolean;
  isRegex: boolean;
  include: string;
  exclude: string;
}

const blankToNull = (text: string) => (text.trim() ? text.trim() : null);

/**
 * The text search over one workspace for the options given: the newest answer only (an earlier
 * search that answers late is dropped), and nothing while the query is empty. It starts over when
 * the workspace changes.
 */
export function useWorkspaceTextSearch(rootPath: string, workspaceId: string, input: SearchInput) {
  const [result, setResult] = useState<SearchResult | null>(null);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const request = useLatest();
  const { query, caseSensitive, wholeWord, isRegex, include, exclude } = input;

  const [seenWorkspace, setSeenWorkspace] = useState(workspaceId);
  if (seenWorkspace !== workspaceId) {
    setSeenWorkspace(workspaceId);
    setResult(null);
    setError(null);
  }

  useEffect(() => {
    const id = request.take();
    if (!query) return;
    Promise.resolve()
      .then(() => {
        if (request.holds(id)) setSearching(true);
      })
      .then(() =>
        bridge.searchWorkspaceText(
          rootPath,
          {
            query,
            caseSensitive,
            wholeWord,
            isRegex,
            includePattern: blankToNull(include),
            excludePattern: blankToNull(exclude),
          },
          workspaceId,
        ),
      )
      .then(
        (answer) => {
          if (!request.holds(id)) return;
          setResult(answer);
          setError(null);
        },
        (e: unknown) => {
          if (!request.holds(id)) return;
          setResult(null);
          setError(failureText(e));
        },
      )
      .finally(() => {
        if (request.holds(id)) setSearching(false);
      });
  }, [query, caseSensitive, wholeWord, isRegex, include, exclude, rootPath, workspaceId, request]);

  return { result, searching, error };
}
