import { useCallback, useState } from 'react';
import { bridge } from '../bridge';
import { SharedRuns } from '../requests/sharedRuns';
import { errorText } from './externalFiles';

type ExternalEntries = Awaited<ReturnType<typeof bridge.listExternalAbsoluteDirectoryChildren>>;
type ExternalRead = Awaited<ReturnType<typeof bridge.readExternalAbsoluteFile>>;

export interface TreeEntry {
  name: string;
  path: string;
  kind: 'dir' | 'file';
}

const sortEntries = (list: TreeEntry[]) =>
  [...list].sort((a, b) => (a.kind === b.kind ? a.name.localeCompare(b.name) : a.kind === 'dir' ? -1 : 1));

function without<T>(record: Record<string, T>, key: string): Record<string, T> {
  const next = { ...record };
  delete next[key];
  return next;
}

/** A folder tree outside the workspaces, each folder listed when asked for, folders first. */
export function useFolderTree() {
  const [children, setChildren] = useState<Record<string, TreeEntry[]>>({});
  const [folderErrors, setFolderErrors] = useState<Record<string, string>>({});
  const [loadingFolders, setLoadingFolders] = useState<Set<string>>(new Set());
  // A folder asked for again while its listing is on its way waits for that one.
  const [listings] = useState(() => new SharedRuns<ExternalEntries>());

  const loadFolder = useCallback(
    async (path: string) => {
      setLoadingFolders((s) => new Set(s).add(path));
      try {
        const list = await listings.run(path, () => bridge.listExternalAbsoluteDirectoryChildren(path));
        const entries = (list ?? []).map((e): TreeEntry => ({
          name: e.name,
          path: e.path,
          kind: e.kind === 'dir' ? 'dir' : 'file',
        }));
        setChildren((c) => ({ ...c, [path]: sortEntries(entries) }));
        setFolderErrors((e) => without(e, path));
      } catch (e) {
        setFolderErrors((f) => ({ ...f, [path]: errorText(e) }));
      } finally {
        setLoadingFolders((s) => {
          const next = new Set(s);
          next.delete(path);
          return next;
        });
      }
    },
    [listings],
  );

  return { children, folderErrors, loadingFolders, loadFolder };
}

/**
 * Files outside the workspaces opened for editing: the loaded text and the edit buffer are kept per
 * file, so switching files drops no edits.
 */
export function useEditedFiles() {
  const [loaded, setLoaded] = useState<Record<string, string>>({});
  const [versions, setVersions] = useState<Record<string, string | null>>({});
  const [buffers, setBuffers] = useState<Record<string, string>>({});
  const [fileLoading, setFileLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  // A file opened again before its text came reads once.
  const [reads] = useState(() => new SharedRuns<ExternalRead>());

  const open = async (path: string) => {
    if (path in loaded) return;
    setFileLoading(true);
    try {
      const read = await reads.run(path, () => bridge.readExternalAbsoluteFile(path));
      const content = String(read?.content ?? '');
      const version = typeof read?.version === 'string' ? read.version : null;
      setVersions((v) => ({ ...v, [path]: version }));
      setLoaded((l) => ({ ...l, [path]: content }));
      setBuffers((b) => (path in b ? b : { ...b, [path]: content }));
    } catch (e) {
      setLoadError(errorText(e));
    } finally {
      setFileLoading(false);
    }
  };

  /** Writes the buffer of `path`; true once it is written. */
  const save = async (path: string): Promise<boolean> => {
    setSaving(true);
    setSaveError(null);
    try {
      // Over the version read: a file its CLI changed since keeps that change.
      const saved = await bridge.writeExternalAbsoluteFile(path, buffers[path] ?? '', versions[path] ?? null);
      setVersions((v) => ({ ...v, [path]: saved.version }));
      setLoaded((l) => ({ ...l, [path]: buffers[path] ?? '' }));
      return true;
    } catch (e) {
      setSaveError(errorText(e));
      return false;
    } finally {
      setSaving(false);
    }
  };

  const edit = (path: string, text: string) => setBuffers((b) => ({ ...b, [path]: text }));
  return {
    loaded,
    buffers,
    fileLoading,
    loadError,
    setLoadError,
    saving,
    saveError,
    setSaveError,
    open,
    save,
    edit,
  };
}
