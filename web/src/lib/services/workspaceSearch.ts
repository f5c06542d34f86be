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
 * The text search over one workspace for the options given: the answer to exactly these options
 * only (an earlier search that answers late is dropped, and one that answered is not shown under a
 * newer query while that one runs), and nothing while the query is empty.
 */
export function useWorkspaceTextSearch(rootPath: string, workspaceId: string, input: SearchInput) {
  const { query, caseSensitive, wholeWord, isRegex, include, exclude } = input;
  const asked = JSON.stringify([
    rootPath,
    workspaceId,
    query,
    caseSensitive,
    wholeWord,
    isRegex,
    include,
    exclude,
  ]);
  const [answered, setAnswered] = useState<{
    asked: string;
    result: SearchResult | null;
    error: string | null;
  }>({ asked: '', result: null, error: null });
  const request = useLatest();

  useEffect(() => {
    const id = request.take();
    if (!query) return;
    bridge
      .searchWorkspaceText(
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
      )
      .then(
        (answer) => {
          if (request.holds(id)) setAnswered({ asked, result: answer, error: null });
        },
        (e: unknown) => {
          if (request.holds(id)) setAnswered({ asked, result: null, error: failureText(e) });
        },
      );
  }, [asked, query, caseSensitive, wholeWord, isRegex, include, exclude, rootPath, workspaceId, request]);

  const current = query !== '' && answered.asked === asked;
  return {
    result: current ? answered.result : null,
    searching: query !== '' && !current,
    error: current ? answered.error : null,
  };
}
