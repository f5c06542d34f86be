// The session management view's server data: the CLIs' session histories page by page, the
// shared projection's summary, and the bulk actions on sessions.

import { useCallback, useEffect } from 'react';
import { bridge } from '../bridge';
import type {
  WorkspaceSessionCatalogQuery,
  WorkspaceSessionMutationResponse,
  WorkspaceSessionProjectionSummary,
} from '../bridge/contract.gen';
import { useLatestAnswer } from '../requests/latestAnswer';
import { usePagedList, type PageFetcher } from '../requests/pagedList';

export const SESSION_PAGE_SIZE = 100;

/** One listed session, as the lists keep it; a bulk action writes its new archive time in place. */
export interface SessionEntry {
  sessionId: string;
  workspaceId: string;
  workspaceLabel?: string | null;
  title?: string | null;
  engine?: string | null;
  updatedAt?: number | null;
  archivedAt?: number | string | null;
  attributionStatus?: string | null;
  attributionConfidence?: string | null;
  sourceLabel?: string | null;
}

type SessionPages = PageFetcher<SessionEntry>;
type Query = WorkspaceSessionCatalogQuery;

/** The sessions one workspace's folder holds. */
export const workspaceSessionPages =
  (workspaceId: string, query: Query): SessionPages =>
  (cursor) =>
    bridge.listWorkspaceSessions(workspaceId, { query, cursor, limit: SESSION_PAGE_SIZE });

/** Every Codex session this machine can see. */
export const globalCodexSessionPages =
  (query: Query): SessionPages =>
  (cursor) =>
    bridge.listGlobalCodexSessions({ query, cursor, limit: SESSION_PAGE_SIZE });

/** Codex sessions that belong with the workspace without lying under its folder. */
export const relatedCodexSessionPages =
  (workspaceId: string, query: Query): SessionPages =>
  (cursor) =>
    bridge.listProjectRelatedCodexSessions(workspaceId, { query, cursor, limit: SESSION_PAGE_SIZE });

export interface SessionCatalogScope {
  /** One workspace's sessions with the related Codex ones and the summary; else every Codex session. */
  project: boolean;
  workspaceId: string;
  query: Query;
}

/**
 * The lists of `scope` and the summary of its project, read again whenever the scope changes; the
 * fetchers change with it, so "load more" and the reloads ask for the scope now shown.
 */
export function useSessionCatalog({ project, workspaceId, query }: SessionCatalogScope) {
  const strict = usePagedList<SessionEntry>();
  const related = usePagedList<SessionEntry>();
  const { state: summary, load: loadSummaryOf } = useLatestAnswer<WorkspaceSessionProjectionSummary>();

  const strictFetcher = useCallback((): SessionPages | null => {
    if (project) return workspaceId ? workspaceSessionPages(workspaceId, query) : null;
    return globalCodexSessionPages({ ...query, engine: 'codex' });
  }, [query, project, workspaceId]);
  // Related sessions are Codex's only: another engine in the filter has none.
  const relatedFetcher = useCallback((): SessionPages | null => {
    if (!project || !workspaceId || (query.engine && query.engine !== 'codex')) return null;
    return relatedCodexSessionPages(workspaceId, { ...query, engine: 'codex' });
  }, [query, project, workspaceId]);

  const { load: loadStrict } = strict;
  const { load: loadRelated } = related;
  const reloadStrict = useCallback(
    () => loadStrict(strictFetcher(), false, null),
    [loadStrict, strictFetcher],
  );
  const reloadRelated = useCallback(
    () => loadRelated(relatedFetcher(), false, null),
    [loadRelated, relatedFetcher],
  );
  const reloadSummary = useCallback(
    () =>
      loadSummaryOf(
        project && workspaceId
          ? () => bridge.getWorkspaceSessionProjectionSummary(workspaceId, { query })
          : null,
      ),
    [query, project, workspaceId, loadSummaryOf],
  );

  useEffect(() => {
    void reloadStrict();
    void reloadRelated();
    void reloadSummary();
  }, [reloadStrict, reloadRelated, reloadSummary]);

  return {
    strict,
    related,
    summary,
    strictFetcher,
    relatedFetcher,
    reloadStrict,
    reloadRelated,
    reloadSummary,
  };
}

export type SessionBulkAction = 'archive' | 'unarchive' | 'delete';

/** The call that applies `kind` to some sessions of one workspace. */
export function sessionBulkCall(
  kind: SessionBulkAction,
): (workspaceId: string, sessionIds: string[]) => Promise<WorkspaceSessionMutationResponse> {
  if (kind === 'archive') return (id, ids) => bridge.archiveWorkspaceSessions(id, ids);
  if (kind === 'unarchive') return (id, ids) => bridge.unarchiveWorkspaceSessions(id, ids);
  return (id, ids) => bridge.deleteWorkspaceSessions(id, ids);
}
