// The session management view's server data: the CLIs' session histories page by page, the
// shared projection's summary, and the bulk actions on sessions.

import { bridge } from '../bridge';
import type {
  WorkspaceSessionCatalogEntry,
  WorkspaceSessionCatalogQuery,
  WorkspaceSessionMutationResponse,
  WorkspaceSessionProjectionSummary,
} from '../bridge/contract.gen';
import type { PageFetcher } from './pagedList';

type SessionPages = PageFetcher<WorkspaceSessionCatalogEntry>;
type Query = WorkspaceSessionCatalogQuery;

/** The sessions one workspace's folder holds. */
export const workspaceSessionPages =
  (workspaceId: string, query: Query, limit: number): SessionPages =>
  (cursor) =>
    bridge.listWorkspaceSessions(workspaceId, { query, cursor, limit });

/** Every Codex session this machine can see. */
export const globalCodexSessionPages =
  (query: Query, limit: number): SessionPages =>
  (cursor) =>
    bridge.listGlobalCodexSessions({ query, cursor, limit });

/** Codex sessions that belong with the workspace without lying under its folder. */
export const relatedCodexSessionPages =
  (workspaceId: string, query: Query, limit: number): SessionPages =>
  (cursor) =>
    bridge.listProjectRelatedCodexSessions(workspaceId, { query, cursor, limit });

export const loadSessionSummary = (
  workspaceId: string,
  query: Query,
): Promise<WorkspaceSessionProjectionSummary> =>
  bridge.getWorkspaceSessionProjectionSummary(workspaceId, { query });

export type SessionBulkAction = 'archive' | 'unarchive' | 'delete';

/** The call that applies `kind` to some sessions of one workspace. */
export function sessionBulkCall(
  kind: SessionBulkAction,
): (workspaceId: string, sessionIds: string[]) => Promise<WorkspaceSessionMutationResponse> {
  if (kind === 'archive') return (id, ids) => bridge.archiveWorkspaceSessions(id, ids);
  if (kind === 'unarchive') return (id, ids) => bridge.unarchiveWorkspaceSessions(id, ids);
  return (id, ids) => bridge.deleteWorkspaceSessions(id, ids);
}
