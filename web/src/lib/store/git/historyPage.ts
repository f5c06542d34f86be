// The workbench's history is asked for a page at a time; an SSH workspace's pages are kept under
// this key.

/** Commits asked for per page of the workbench's history. */
export const HISTORY_PAGE_SIZE = 40;

export function historyCacheKey(workspaceKey: string, branch: string | null, query: string, offset: number) {
  return [workspaceKey, branch ?? '', query.trim().toLowerCase(), HISTORY_PAGE_SIZE, offset].join('::');
}
