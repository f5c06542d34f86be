import { useCallback, useEffect, useRef, useState } from 'react';
import { bridge } from '../bridge';
import type { WorkspaceTreeEntry } from '../bridge/contract.gen';
import { failureText } from '../requests/failure';

export type TreeEntry = Pick<WorkspaceTreeEntry, 'path' | 'name' | 'kind'>;

export const normalisePath = (path: string) => path.replace(/^\/+|\/+$/g, '');

/**
 * One workspace's file tree as far as it was opened: each loaded folder's entries, which folders
 * are loading, and why the last listing or change failed. It starts over when the workspace changes.
 */
export function useWorkspaceTree(root: string, wsId: string) {
  const [listings, setListings] = useState<Record<string, TreeEntry[]>>({});
  const [loading, setLoading] = useState<Record<string, boolean>>({});
  const [error, setError] = useState<string | null>(null);
  const listingsRef = useRef(listings);
  const shownWorkspace = useRef(wsId);
  useEffect(() => {
    listingsRef.current = listings;
    shownWorkspace.current = wsId;
  });

  const load = useCallback(
    async (dir: string, silent = false) => {
      const key = normalisePath(dir);
      if (key === '' || !silent) setLoading((l) => ({ ...l, [key]: true }));
      setError(null);
      // A listing that answers after the panel moved to another workspace (a slow SSH host) is
      // not this tree's; it would show the old workspace's files under the new one's root.
      const stale = () => shownWorkspace.current !== wsId;
      try {
        const list = await bridge.listWorkspaceEntries(root, key, wsId);
        if (stale()) return;
        setListings((l) => ({ ...l, [key]: list.map(({ path, name, kind }) => ({ path, name, kind })) }));
      } catch (e) {
        if (stale()) return;
        const text = failureText(e);
        setError(text && text !== 'Unknown error' ? text : 'Unable to load workspace files.');
      } finally {
        if (!stale()) setLoading((l) => ({ ...l, [key]: false }));
      }
    },
    [root, wsId],
  );

  const [seenWorkspace, setSeenWorkspace] = useState(wsId);
  if (seenWorkspace !== wsId) {
    setSeenWorkspace(wsId);
    setListings({});
    setError(null);
    setLoading({});
  }
  useEffect(() => {
    // Started after the render that reset the tree.
    void Promise.resolve().then(() => load(''));
  }, [load]);

  const isLoaded = (dir: string) => Boolean(listingsRef.current[normalisePath(dir)]);
  const refresh = () => {
    const loaded = Object.keys(listingsRef.current);
    if (loaded.length === 0) void load('');
    else for (const dir of loaded) void load(dir, dir !== '');
  };
  const create = (kind: 'file' | 'folder', path: string) =>
    kind === 'file'
      ? bridge.createWorkspaceFile(root, path, wsId)
      : bridge.createWorkspaceDirectory(root, path, wsId);
  /** Moves the item to the trash and forgets the listings under it. */
  const trash = async (path: string) => {
    await bridge.trashWorkspaceItem(root, path, wsId);
    setListings((l) =>
      Object.fromEntries(Object.entries(l).filter(([k]) => k !== path && !k.startsWith(`${path}/`))),
    );
  };
  const fail = (e: unknown) => setError(failureText(e));

  return { listings, loading, error, load, isLoaded, refresh, create, trash, fail };
}
