import { useCallback, useEffect, useRef, useState } from 'react';
import { useLatest } from '../requests/latest';
import { repeat } from '../requests/polling';
import {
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

type Snapshot = { content: string; truncated: boolean };

interface KeptFile {
  file: PreviewFile;
  working: string;
  baseline: string;
  editing: boolean;
  snapshot: Snapshot | null;
  pending: PendingDiskUpdate | null;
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
  const [notice, setNotice] = useState<string | null>(null);
  const request = useLatest();

  const textFile = !!file && file.exists && file.kind === 'text';
  const dirty = textFile && working !== baseline;
  const editable = textFile && !file.truncated;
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
      if (answer.exists && answer.kind === 'text') {
        setWorking(answer.content);
        setBaseline(answer.content);
        setSnapshot({ content: answer.content, truncated: answer.truncated });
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
    if (file) held[seenKey] = { file, working, baseline, editing, snapshot, pending };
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
          if (snap && snap.content === answer.content && snap.truncated === answer.truncated) return;
          if (isDirty) {
            setPending(nextPendingUpdate(held, answer.content, answer.truncated, Date.now()));
            return;
          }
          setFile(answer);
          setWorking(answer.content);
          setBaseline(answer.content);
          setSnapshot({ content: answer.content, truncated: answer.truncated });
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

  const save = useCallback(async () => {
    if (!path || !textFile || saving) return;
    setSaving(true);
    setSaveError(null);
    const text = working;
    try {
      await writePreviewFile({ id: workspaceId, rootPath }, path, text);
      setBaseline(text);
      setFile((f) => (f ? { ...f, content: text, truncated: false } : f));
      setSnapshot({ content: text, truncated: false });
      setEditing(false);
      setPending(null);
      setNotice('Saved.');
    } catch (e) {
      setSaveError(paneError(e, 'Unable to save file.'));
    } finally {
      setSaving(false);
    }
  }, [path, textFile, saving, working, rootPath, workspaceId]);

  /** Drops the edits: back to the newer disk version when one is waiting, else to the saved text. */
  const discard = () => {
    if (pending) {
      setWorking(pending.content);
      setBaseline(pending.content);
      setFile((f) => (f ? { ...f, content: pending.content, truncated: pending.truncated } : f));
      setSnapshot({ content: pending.content, truncated: pending.truncated });
      setPending(null);
      setNotice('Reloaded newer disk version.');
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
