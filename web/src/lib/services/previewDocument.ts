import { useCallback, useEffect, useRef, useState } from 'react';
import { useLatest } from '../requests/latest';
import { repeat } from '../requests/polling';
import {
  keepCopyBeside,
  paneError,
  readPreviewFile,
  writePreviewFile,
  type PreviewFile,
  type PreviewWorkspace,
} from './previewFile';

// One file of the chat's preview pane: read on opening, watched on disk while it shows text,
// edited in a working copy and saved back. Files opened before keep their edits.

const POLL_MS = 2000;
const NOTICE_MS = 3200;

export interface PendingDiskUpdate {
  content: string;
  truncated: boolean;
  foundAt: number;
  count: number;
}

/** A newer disk version found while dirty; the same version leaves the pending one as it is. */
export function nextPendingUpdate(
  pending: PendingDiskUpdate | null,
  content: string,
  truncated: boolean,
  now: number,
): PendingDiskUpdate {
  if (pending && pending.content === content && pending.truncated === truncated) return pending;
  return { content, truncated, foundAt: now, count: Math.min(99, (pending?.count ?? 0) + 1) };
}

/** What the page last read of the file; its version is what a save replaces. */
type Snapshot = { content: string; truncated: boolean; version: string | null };

/** A save refused because the file changed on disk since it was read: the native side's reason, and the disk's file. */
export interface SaveConflict {
  reason: string;
  disk: PreviewFile;
}

const snapshotOf = (f: PreviewFile): Snapshot => ({
  content: f.content,
  truncated: f.truncated,
  version: f.version,
});

interface KeptFile {
  file: PreviewFile;
  working: string;
  baseline: string;
  editing: boolean;
  snapshot: Snapshot | null;
  pending: PendingDiskUpdate | null;
  conflict: SaveConflict | null;
}

export function usePreviewDocument(workspace: PreviewWorkspace, path: string | null) {
  const [file, setFile] = useState<PreviewFile | null>(null);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [working, setWorking] = useState('');
  const [baseline, setBaseline] = useState('');
  const [editing, setEditing] = useState(false);
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [pending, setPending] = useState<PendingDiskUpdate | null>(null);
  const [conflict, setConflict] = useState<SaveConflict | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const request = useLatest();

  const textFile = !!file && file.exists && file.kind === 'text';
  const dirty = textFile && working !== baseline;
  const editable = textFile && !file.truncated && !file.readOnlyReason;
  const shown = textFile ? working : (file?.content ?? '');

  const { id: workspaceId, rootPath } = workspace;
  const load = useCallback(async () => {
    if (!path) return;
    const id = request.take();
    setLoading(true);
    setLoadError(null);
    try {
      const answer = await readPreviewFile({ id: workspaceId, rootPath }, path);
      if (!request.holds(id)) return;
      setFile(answer);
      setSaveError(null);
      setPending(null);
      setConflict(null);
      if (answer.exists && answer.kind === 'text') {
        setWorking(answer.content);
        setBaseline(answer.content);
        setSnapshot(snapshotOf(answer));
      } else {
        setWorking('');
        setBaseline('');
        setSnapshot(null);
      }
      setEditing(false);
      if (!answer.exists) setLoadError('File no longer exists.');
    } catch (e) {
      if (!request.holds(id)) return;
      setFile(null);
      setWorking('');
      setBaseline('');
      setPending(null);
      setLoadError(paneError(e, 'Unable to load file preview.'));
    } finally {
      if (request.holds(id)) setLoading(false);
    }
  }, [path, rootPath, workspaceId, request]);

  // A new path (or workspace) starts from nothing and loads, unless it was open in this pane
  // before: then its text, edits and disk snapshot come back as they were left.
  const openedKey = `${workspaceId}|${rootPath}|${path ?? ''}`;
  const [seenKey, setSeenKey] = useState(openedKey);
  const [kept, setKept] = useState<Record<string, KeptFile>>({});
  const [restoredKey, setRestoredKey] = useState<string | null>(null);
  if (seenKey !== openedKey) {
    const held = { ...kept };
    if (file) held[seenKey] = { file, working, baseline, editing, snapshot, pending, conflict };
    const back = held[openedKey];
    delete held[openedKey];
    setKept(held);
    setSeenKey(openedKey);
    setSaveError(null);
    setNotice(null);
    setLoadError(null);
    setFile(back?.file ?? null);
    setWorking(back?.working ?? '');
    setBaseline(back?.baseline ?? '');
    setEditing(back?.editing ?? false);
    setSnapshot(back?.snapshot ?? null);
    setPending(back?.pending ?? null);
    setConflict(back?.conflict ?? null);
    setRestoredKey(back ? openedKey : null);
  }
  useEffect(() => {
    if (restoredKey === openedKey) return;
    // Started after the render that reset the pane.
    void Promise.resolve().then(load);
  }, [load, restoredKey, openedKey]);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  // Disk polling while a text file is shown; one read at a time.
  const state = useRef({ dirty, snapshot, pending });
  useEffect(() => {
    state.current = { dirty, snapshot, pending };
  });
  useEffect(() => {
    if (!path || !textFile || loading) return;
    let busy = false;
    let alive = true;
    const stop = repeat(() => {
      if (busy) return;
      busy = true;
      readPreviewFile({ id: workspaceId, rootPath }, path)
        .then((answer) => {
          if (!alive) return;
          if (!answer.exists || answer.kind !== 'text') return;
          const { dirty: isDirty, snapshot: snap, pending: held } = state.current;
          if (snap && snap.content === answer.content && snap.truncated === answer.truncated) {
            // The same text written anew keeps what a save names up to date.
            if (snap.version !== answer.version && !isDirty) setSnapshot(snapshotOf(answer));
            return;
          }
          if (isDirty) {
            setPending(nextPendingUpdate(held, answer.content, answer.truncated, Date.now()));
            return;
          }
          setFile(answer);
          setWorking(answer.content);
          setBaseline(answer.content);
          setSnapshot(snapshotOf(answer));
          setEditing(false);
          setPending(null);
          setNotice('File updated from disk.');
        })
        .catch(() => {})
        .finally(() => {
          busy = false;
        });
    }, POLL_MS);
    return () => {
      alive = false;
      stop();
    };
  }, [path, textFile, loading, file, rootPath, workspaceId]);

  /** Takes the disk's file as the text shown, dropping the edits. */
  const takeDisk = (disk: PreviewFile) => {
    setFile(disk);
    setWorking(disk.content);
    setBaseline(disk.content);
    setSnapshot(snapshotOf(disk));
    setPending(null);
    setConflict(null);
    setEditing(false);
    setSaveError(null);
  };

  const save = useCallback(async () => {
    if (!path || !textFile || saving) return;
    setSaving(true);
    setSaveError(null);
    const text = working;
    const base = snapshot?.version ?? null;
    try {
      const version = await writePreviewFile({ id: workspaceId, rootPath }, path, text, base);
      setBaseline(text);
      setFile((f) => (f ? { ...f, content: text, truncated: false, version } : f));
      setSnapshot({ content: text, truncated: false, version });
      setEditing(false);
      setPending(null);
      setConflict(null);
      setNotice('Saved.');
    } catch (e) {
      const reason = paneError(e, 'Unable to save file.');
      // Refused because the file is no longer what was read: the page offers the disk's file or both.
      const disk = await readPreviewFile({ id: workspaceId, rootPath }, path).catch(() => null);
      if (disk && disk.version !== base) setConflict({ reason, disk });
      else setSaveError(reason);
    } finally {
      setSaving(false);
    }
  }, [path, textFile, saving, working, snapshot, rootPath, workspaceId]);

  /** After a refused save: the page's text kept beside the file, and the disk's file shown. */
  const keepBoth = useCallback(async (): Promise<string | null> => {
    if (!path || !conflict) return null;
    try {
      const kept = await keepCopyBeside({ id: workspaceId, rootPath }, path, working);
      takeDisk(conflict.disk);
      setNotice(`你的修改已另存为 ${kept}。`);
      return kept;
    } catch (e) {
      setSaveError(paneError(e, 'Unable to save file.'));
      return null;
    }
  }, [path, conflict, working, rootPath, workspaceId]);

  /** Drops the edits: back to the newer disk version when one is waiting, else to the saved text. */
  const discard = () => {
    if (conflict) {
      takeDisk(conflict.disk);
      setNotice('已载入磁盘上的版本。');
      return;
    }
    if (pending) {
      // Read again, so the version a save names is the one shown.
      void load().then(() => setNotice('Reloaded newer disk version.'));
      setPending(null);
    } else setWorking(baseline);
    setEditing(false);
    setSaveError(null);
  };

  return {
    file,
    loading,
    saving,
    loadError,
    saveError,
    notice,
    pending,
    conflict,
    keepBoth,
    editing,
    textFile,
    dirty,
    editable,
    shown,
    openedKey,
    load,
    save,
    discard,
    setEditing,
    /** Takes an edit of the working copy, only while editing. */
    edit: (text: string) => {
      if (editing) setWorking(text);
    },
    keepMine: () => setPending(null),
  };
}

export type PreviewDocument = ReturnType<typeof usePreviewDocument>;
