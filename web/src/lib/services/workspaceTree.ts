import { useCallback, useEffect, useRef, useState } from 'react';
import { bridge } from '../bridge';
import type { WorkspaceTreeEntry } from '../bridge/contract.gen';
import { failureText } from '../requests/failure';
import { paced, retriedWhenRefused } from '../requests/paced';
import { pageStore } from '../store/store';

export type TreeEntry = Pick<WorkspaceTreeEntry, 'path' | 'name' | 'kind'>;

export const normalisePath = (path: string) => path.replace(/^\/+|\/+$/g, '');

/** The entries of a folder one listing asks for; a page that comes back full offers the next one. */
export const TREE_PAGE = 2000;

/** Listings a refresh has in flight at once: well within what the native side runs per folder. */
export const TREE_LISTINGS_AT_ONCE = 8;

const treeEntry = ({ path, name, kind }: WorkspaceTreeEntry): TreeEntry => ({ path, name, kind });

/**
 * One workspace's file tree as far as it was opened: each loaded folder's entries, which folders
 * are loading, which may have more entries than were asked for, and why the last listing or change
 * failed. It starts over when the workspace changes.
 */
export function useWorkspaceTree(root: string, wsId: string) {
  const [listings, setListings] = useState<Record<string, TreeEntry[]>>({});
  const [loading, setLoading] = useState<Record<string, boolean>>({});
  const [more, setMore] = useState<Record<string, boolean>>({});
  const [error, setError] = useState<string | null>(null);
  const listingsRef = useRef(listings);
  const shownWorkspace = useRef(wsId);
  useEffect(() => {
    listingsRef.current = listings;
    shownWorkspace.current = wsId;
  });

  // Lists `limit` entries of the folder from `offset`, in place of those it held from there on. A
  // quiet listing (a refresh of a folder already shown) that fails keeps what the folder showed and
  // is not the whole tree's error.
  const listPage = useCallback(
    async (key: string, offset: number, limit: number, busy: boolean, quiet = false) => {
      if (busy) setLoading((l) => ({ ...l, [key]: true }));
      if (!quiet) setError(null);
      // A listing that answers after the panel moved to another workspace (a slow SSH host) is
      // not this tree's; it would show the old workspace's files under the new one's root.
      const stale = () => shownWorkspace.current !== wsId;
      try {
        const list = await retriedWhenRefused(() =>
          bridge.listWorkspaceEntries(root, key, wsId, offset, limit),
        );
        if (stale()) return;
        setListings((l) => ({ ...l, [key]: [...(l[key] ?? []).slice(0, offset), ...list.map(treeEntry)] }));
        setMore((m) => ({ ...m, [key]: list.length === limit }));
      } catch (e) {
        if (stale() || quiet) return;
        const text = failureText(e);
        setError(text && text !== 'Unknown error' ? text : 'Unable to load workspace files.');
      } finally {
        if (!stale()) setLoading((l) => ({ ...l, [key]: false }));
      }
    },
    [root, wsId],
  );

  const load = useCallback(
    async (dir: string, silent = false) => {
      const key = normalisePath(dir);
      // Listed again, a folder keeps as many pages as it shows.
      const shown = listingsRef.current[key]?.length ?? 0;
      const limit = Math.max(1, Math.ceil(shown / TREE_PAGE)) * TREE_PAGE;
      await listPage(key, 0, limit, key === '' || !silent, silent && key !== '');
    },
    [listPage],
  );
  /** Appends the folder's next page to the entries it shows. */
  const loadMore = useCallback(
    async (dir: string) => {
      const key = normalisePath(dir);
      await listPage(key, listingsRef.current[key]?.length ?? 0, TREE_PAGE, true);
    },
    [listPage],
  );

  const [seenWorkspace, setSeenWorkspace] = useState(wsId);
  if (seenWorkspace !== wsId) {
    setSeenWorkspace(wsId);
    setListings({});
    setError(null);
    setLoading({});
    setMore({});
  }
  useEffect(() => {
    // Started after the render that reset the tree.
    void Promise.resolve().then(() => load(''));
  }, [load]);

  const isLoaded = (dir: string) => Boolean(listingsRef.current[normalisePath(dir)]);
  // The open folders are listed again a few at a time, the shallowest first, so a tree with many
  // folders open never sends more than the native side takes at once.
  const refresh = () => {
    const loaded = Object.keys(listingsRef.current);
    if (loaded.length === 0) return void load('');
    const depth = (dir: string) => (dir === '' ? 0 : dir.split('/').length);
    const order = [...loaded].sort((a, b) => depth(a) - depth(b));
    void paced(order, TREE_LISTINGS_AT_ONCE, (dir) => load(dir, dir !== ''));
  };
  const create = (kind: 'file' | 'folder', path: string) =>
    kind === 'file'
      ? bridge.createWorkspaceFile(root, path, wsId)
      : bridge.createWorkspaceDirectory(root, path, wsId);
  /** Moves the item to the trash, forgets the listings under it, and offers it back. */
  const trash = async (path: string) => {
    const went = await bridge.trashWorkspaceItem(root, path, wsId);
    const kept = <T>(l: Record<string, T>) =>
      Object.fromEntries(Object.entries(l).filter(([k]) => k !== path && !k.startsWith(`${path}/`)));
    setListings(kept);
    setMore(kept);
    const parent = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '';
    pageStore.store
      .getState()
      .offerTrashUndo({ id: wsId, rootPath: root }, [went], `已删除 ${path}`, () => void load(parent, true));
  };
  const fail = (e: unknown) => setError(failureText(e));

  return { listings, loading, more, error, load, loadMore, isLoaded, refresh, create, trash, fail };
}
