import type { EditorView } from '@codemirror/view';
import { ArrowLeft, RefreshCw, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { bridge } from '../../lib/bridge';
import type { JsonObject } from '../../lib/bridge/types';
import { getShell } from '../../lib/bridge/shell';
import { pageStore } from '../../lib/store/store';
import type { ChatFilePreviewState } from '../../lib/store/store';
import type { WorkspaceRecord } from '../../lib/store/records';
import { FileIcon } from '../FileIcon/FileIcon';
import { TooltipButton } from '../GitPanel/TooltipButton';
import { OpenInButton } from '../OpenInButton';
import { CodeEditor } from './CodeEditor';
import { onLinkClick } from './ContentRenderer';
import {
  addToChatText,
  definitionPatterns,
  isMarkdownPath,
  isSaveShortcut,
  mediaCandidates,
  nextPendingUpdate,
  paneMode,
  pendingBannerText,
  symbolAt,
  type PendingDiskUpdate,
} from './filePaneLogic';

interface PreviewFile {
  exists: boolean;
  kind: string;
  content: string;
  truncated: boolean;
  assetPath: string | null;
  mediaType: string | null;
  base64Data: string | null;
}

const readFile = (v: JsonObject): PreviewFile => ({
  exists: v.exists === true,
  kind: String(v.kind ?? 'text'),
  content: String(v.content ?? ''),
  truncated: v.truncated === true,
  assetPath: typeof v.assetPath === 'string' ? v.assetPath : null,
  mediaType: typeof v.mediaType === 'string' ? v.mediaType : null,
  base64Data: typeof v.base64Data === 'string' ? v.base64Data : null,
});

/** The text of a failure: an error's message, else a non-blank rejection text, else the fallback. */
export function paneError(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim()) return error.message;
  if (typeof error === 'string' && error.trim()) return error;
  return fallback;
}

interface ResultRow {
  key: string;
  path: string;
  line: number;
  column: number;
  preview?: string;
}
interface SymbolResults {
  kind: 'definition' | 'references';
  symbol: string;
  loading: boolean;
  error: string | null;
  rows: ResultRow[];
  source: 'code-intel' | 'search-fallback';
}

function searchRows(answer: JsonObject): ResultRow[] {
  const files = Array.isArray(answer.files) ? (answer.files as JsonObject[]) : [];
  return files.flatMap((f) =>
    (Array.isArray(f.matches) ? (f.matches as JsonObject[]) : []).map((m) => ({
      key: `${String(f.path)}:${String(m.line)}:${String(m.column)}`,
      path: String(f.path ?? ''),
      line: Number(m.line ?? 1),
      column: Number(m.column ?? 1),
      preview: String(m.preview ?? ''),
    })),
  );
}

/** Runs the text-search fallback: the three definition patterns in turn, then a whole-word search. */
export async function fallbackLookup(
  search: (o: {
    query: string;
    caseSensitive: boolean;
    wholeWord: boolean;
    isRegex: boolean;
  }) => Promise<JsonObject>,
  kind: 'definition' | 'references',
  symbol: string,
): Promise<ResultRow[]> {
  if (kind === 'definition')
    for (const pattern of definitionPatterns(symbol)) {
      const answer = await search({ query: pattern, caseSensitive: true, wholeWord: false, isRegex: true });
      if (Number(answer.matchCount ?? 0) > 0) return searchRows(answer);
    }
  return searchRows(await search({ query: symbol, caseSensitive: true, wholeWord: true, isRegex: false }));
}

interface KeptFile {
  file: PreviewFile;
  working: string;
  baseline: string;
  editing: boolean;
  snapshot: { content: string; truncated: boolean } | null;
  pending: PendingDiskUpdate | null;
}

export interface FilePreviewPaneProps {
  tabId: string;
  workspace: Pick<WorkspaceRecord, 'id' | 'rootPath' | 'locationKind'>;
  preview: ChatFilePreviewState;
  draftPrompt: string;
}

export function FilePreviewPane({ tabId, workspace, preview, draftPrompt }: FilePreviewPaneProps) {
  const actions = pageStore.store.getState();
  const path = preview.activePath;
  const mode = paneMode(path, preview.modeByPath);
  const [file, setFile] = useState<PreviewFile | null>(null);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [working, setWorking] = useState('');
  const [baseline, setBaseline] = useState('');
  const [editing, setEditing] = useState(false);
  const [snapshot, setSnapshot] = useState<{ content: string; truncated: boolean } | null>(null);
  const [pending, setPending] = useState<PendingDiskUpdate | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [mediaIndex, setMediaIndex] = useState(0);
  const [results, setResults] = useState<SymbolResults | null>(null);
  const [jump, setJump] = useState<{ path: string; line: number; column: number } | null>(null);
  const request = useRef(0);
  const lookup = useRef(0);
  const editor = useRef<EditorView | null>(null);
  const [editorReady, setEditorReady] = useState(0);

  const textFile = !!file && file.exists && file.kind === 'text';
  const dirty = textFile && working !== baseline;
  const editable = textFile && !file.truncated;
  const shown = textFile ? working : (file?.content ?? '');

  const load = useCallback(async () => {
    if (!path) return;
    const id = ++request.current;
    setLoading(true);
    setLoadError(null);
    try {
      const answer = readFile(await bridge.readWorkspacePreviewFile(workspace.rootPath, path, workspace.id));
      if (id !== request.current) return;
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
      if (id !== request.current) return;
      setFile(null);
      setWorking('');
      setBaseline('');
      setPending(null);
      setLoadError(paneError(e, 'Unable to load file preview.'));
    } finally {
      if (id === request.current) setLoading(false);
    }
  }, [path, workspace.rootPath, workspace.id]);

  // A new path (or workspace) starts from nothing and loads, unless it was open in this pane
  // before: then its text, edits and disk snapshot come back as they were left.
  const openedKey = `${workspace.id}|${workspace.rootPath}|${path ?? ''}`;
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
    setMediaIndex(0);
    setResults(null);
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
    const timer = setTimeout(() => setNotice(null), 3200);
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
    const timer = setInterval(() => {
      if (busy) return;
      busy = true;
      bridge
        .readWorkspacePreviewFile(workspace.rootPath, path, workspace.id)
        .then((raw) => {
          if (!alive) return;
          const answer = readFile(raw);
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
    }, 2000);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [path, textFile, loading, file, workspace.rootPath, workspace.id]);

  const save = useCallback(async () => {
    if (!path || !textFile || saving) return;
    setSaving(true);
    setSaveError(null);
    const text = working;
    try {
      await bridge.writeWorkspacePreviewFile(workspace.rootPath, path, text, workspace.id);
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
  }, [path, textFile, saving, working, workspace.rootPath, workspace.id]);

  useEffect(() => {
    if (!editing) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isSaveShortcut(e)) return;
      e.preventDefault();
      e.stopPropagation();
      void save();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [editing, save]);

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

  const runLookup = async (kind: 'definition' | 'references') => {
    const view = editor.current;
    let symbol: string;
    let position: { line: number; character: number } | null = null;
    if (view && mode === 'code') {
      const sel = view.state.selection.main;
      symbol = symbolAt(view.state.doc.toString(), sel.head, view.state.sliceDoc(sel.from, sel.to));
      const line = view.state.doc.lineAt(sel.head);
      position = { line: line.number - 1, character: sel.head - line.from };
    } else symbol = symbolAt(shown, 0);
    if (!symbol) {
      setResults({
        kind,
        symbol: '',
        loading: false,
        error: 'Place the cursor on a symbol or select one first.',
        rows: [],
        source: 'search-fallback',
      });
      return;
    }
    const id = ++lookup.current;
    setResults({ kind, symbol, loading: true, error: null, rows: [], source: 'code-intel' });
    let rows: ResultRow[] = [];
    let nativeError: string | null = null;
    if (position && workspace.locationKind !== 'ssh' && path) {
      try {
        const options = {
          filePath: path,
          line: position.line,
          character: position.character,
          includeDeclaration: false,
        };
        const answer =
          kind === 'definition'
            ? await bridge.getCodeIntelDefinition(workspace.id, options)
            : await bridge.getCodeIntelReferences(workspace.id, options);
        const list = Array.isArray(answer.result) ? (answer.result as JsonObject[]) : [];
        rows = list.map((loc, i) => {
          const range = (loc.range ?? {}) as { start?: { line?: number; character?: number } };
          const p = String(loc.path ?? loc.relativePath ?? loc.filePath ?? '');
          const l = Number(range.start?.line ?? loc.line ?? 0) + 1;
          const c = Number(range.start?.character ?? loc.character ?? 0) + 1;
          return { key: `${p}:${l}:${c}:${i}`, path: p, line: l, column: c };
        });
      } catch (e) {
        nativeError = paneError(e, 'Native code intelligence is unavailable for this symbol.');
      }
    }
    let source: SymbolResults['source'] = 'code-intel';
    if (rows.length === 0) {
      source = 'search-fallback';
      try {
        rows = await fallbackLookup(
          (o) => bridge.searchWorkspaceText(workspace.rootPath, o, workspace.id),
          kind,
          symbol,
        );
      } catch (e) {
        if (id === lookup.current)
          setResults({
            kind,
            symbol,
            loading: false,
            error: paneError(e, 'Unable to search the workspace.'),
            rows: [],
            source,
          });
        return;
      }
    }
    if (id !== lookup.current) return;
    const empty = kind === 'definition' ? 'No definition candidates found.' : 'No references found.';
    setResults({
      kind,
      symbol,
      loading: false,
      error: rows.length ? null : (nativeError ?? empty),
      rows,
      source,
    });
  };

  const openResult = (row: ResultRow) => {
    setJump({ path: row.path, line: row.line, column: row.column });
    if (row.path === path) {
      if (mode === 'preview') actions.setChatFilePreviewMode(tabId, row.path, 'code');
    } else actions.openChatFilePreview(tabId, row.path);
  };

  useEffect(() => {
    if (!jump || jump.path !== path || !textFile || mode !== 'code' || !editor.current) return;
    const frame = requestAnimationFrame(() => {
      const view = editor.current;
      if (!view) return;
      if (jump.line >= 1 && jump.line <= view.state.doc.lines) {
        const line = view.state.doc.line(jump.line);
        const column = Math.min(Math.max(jump.column, 1), line.length + 1);
        view.dispatch({ selection: { anchor: line.from + column - 1 }, scrollIntoView: true });
        view.focus();
      }
      setJump(null);
    });
    return () => cancelAnimationFrame(frame);
  }, [jump, path, textFile, mode, editorReady]);

  if (!path) return null;
  const markdown = isMarkdownPath(path);
  const media = (() => {
    if (!file?.exists || (file.kind !== 'image' && file.kind !== 'pdf')) return null;
    if (file.assetPath) {
      return mediaCandidates(file.assetPath, (p) => getShell().convertFileSrc(p))[mediaIndex] ?? null;
    }
    if (file.base64Data && file.mediaType) return `data:${file.mediaType};base64,${file.base64Data}`;
    return null;
  })();
  const absolute = `${workspace.rootPath.replace(/[\\/]+$/, '')}/${path.replace(/^\/+/, '')}`;
  const lookupOffered = textFile && shown.trim() !== '';

  let body;
  if (loading) body = <p className="p-3 text-sm text-gray-600">Loading file preview...</p>;
  else if (loadError) body = <p className="p-3 text-sm text-red-700">{loadError}</p>;
  else if (!file) body = null;
  else if (!file.exists) body = <p className="p-3 text-sm text-gray-600">File not found.</p>;
  else if (file.kind === 'image')
    body = media ? (
      <div className="flex h-full items-center justify-center bg-[conic-gradient(#eee_25%,#fff_0_50%,#eee_0_75%,#fff_0)] bg-[length:16px_16px]">
        <img
          src={media}
          alt={path}
          className="max-h-full max-w-full"
          onError={() => setMediaIndex((i) => i + 1)}
        />
      </div>
    ) : (
      <p className="p-3 text-sm text-gray-600">
        {file.truncated && !file.assetPath
          ? 'Remote image is too large to preview inline.'
          : 'Image preview is unavailable.'}
      </p>
    );
  else if (file.kind === 'pdf')
    body = media ? (
      <object data={media} type="application/pdf" className="h-full w-full" aria-label={path}>
        <p className="p-3 text-sm">PDF preview is unavailable in this runtime.</p>
      </object>
    ) : (
      <p className="p-3 text-sm text-gray-600">
        {file.truncated && !file.assetPath
          ? 'Remote PDF is too large to preview inline.'
          : 'PDF preview is unavailable.'}
      </p>
    );
  else if (file.kind === 'binary-unsupported')
    body = <p className="p-3 text-sm text-gray-600">This file type is not previewable in chat yet.</p>;
  else if (!editing && mode === 'preview' && markdown)
    body = (
      <div className="prose prose-sm max-w-none overflow-auto p-3" data-markdown-preview="">
        <ReactMarkdown
          remarkPlugins={[remarkGfm]}
          components={{
            a: ({ href, children }) => (
              <a href={href} onClick={(e) => onLinkClick(e, href)}>
                {children}
              </a>
            ),
          }}
        >
          {shown}
        </ReactMarkdown>
      </div>
    );
  else
    body = (
      <CodeEditor
        value={shown}
        editable={editing && editable}
        label={`Editor ${path}`}
        onChange={(text) => {
          if (editing) setWorking(text);
        }}
        onView={(v) => {
          editor.current = v;
          setEditorReady((n) => n + 1);
        }}
      />
    );

  const button = 'rounded px-2 py-0.5 text-xs hover:bg-gray-100 disabled:opacity-50';
  return (
    <section
      aria-label="File preview"
      className="flex h-full min-h-0 flex-col border-b border-gray-200 bg-white"
      data-file-pane={path}
    >
      <header className="flex items-center gap-2 border-b border-gray-200 px-2 py-1">
        <TooltipButton tooltip="Back to chat" onClick={() => actions.clearChatFilePreview(tabId)}>
          <ArrowLeft size={14} aria-hidden="true" />
        </TooltipButton>
        <span className="min-w-0 truncate font-mono text-xs" title={path}>
          {path}
        </span>
        {dirty && <span aria-label="Unsaved" className="h-2 w-2 rounded-full bg-blue-600" />}
        {file?.truncated && <span className="text-xs text-amber-700">Truncated</span>}
        <div className="ml-auto flex items-center gap-1">
          <button
            type="button"
            className={button}
            onClick={() => {
              actions.setTabDraftPrompt(tabId, addToChatText(draftPrompt, path));
              window.dispatchEvent(new CustomEvent('terminal-queue-edit-focus'));
            }}
          >
            Add to chat
          </button>
          {markdown && (
            <>
              <button
                type="button"
                aria-pressed={mode === 'preview' && !editing}
                className={button}
                onClick={() => {
                  setEditing(false);
                  actions.setChatFilePreviewMode(tabId, path, 'preview');
                }}
              >
                Preview
              </button>
              <button
                type="button"
                aria-pressed={mode === 'code' || editing}
                className={button}
                onClick={() => actions.setChatFilePreviewMode(tabId, path, 'code')}
              >
                Code
              </button>
            </>
          )}
          {lookupOffered && (
            <>
              <button
                type="button"
                title="Find definition candidates"
                className={button}
                onClick={() => void runLookup('definition')}
              >
                Definition
              </button>
              <button
                type="button"
                title="Find workspace references"
                className={button}
                onClick={() => void runLookup('references')}
              >
                References
              </button>
            </>
          )}
          {editable &&
            (editing || dirty ? (
              <>
                <button
                  type="button"
                  disabled={!dirty || saving}
                  className={button}
                  onClick={() => void save()}
                >
                  {saving ? 'Saving…' : 'Save'}
                </button>
                <button
                  type="button"
                  title={pending ? 'Reload from disk' : 'Discard changes'}
                  className={button}
                  onClick={discard}
                >
                  Discard
                </button>
              </>
            ) : (
              <button
                type="button"
                className={button}
                onClick={() => {
                  setEditing(true);
                  actions.setChatFilePreviewMode(tabId, path, 'code');
                }}
              >
                Edit
              </button>
            ))}
          <TooltipButton tooltip="Refresh file preview" onClick={() => void load()}>
            <RefreshCw size={13} aria-hidden="true" className={loading ? 'animate-spin' : ''} />
          </TooltipButton>
        </div>
      </header>
      <div
        role="group"
        aria-label="Open files"
        className="flex gap-1 overflow-x-auto border-b border-gray-100 px-2 py-0.5"
      >
        {preview.openTabs.map((p) => (
          <span
            key={p}
            className={`flex items-center gap-1 rounded px-1 text-xs ${p === path ? 'bg-gray-100' : ''}`}
          >
            <button
              type="button"
              aria-current={p === path ? 'true' : undefined}
              title={p}
              className="flex items-center gap-1"
              onClick={() => actions.setActiveChatFilePreviewTab(tabId, p)}
            >
              <FileIcon filePath={p} />
              {p.split('/').pop()}
            </button>
            <button
              type="button"
              aria-label={`Close ${p.split('/').pop()}`}
              onClick={() => actions.closeChatFilePreviewTab(tabId, p)}
            >
              <X size={11} aria-hidden="true" />
            </button>
          </span>
        ))}
      </div>
      {pending && (
        <div role="status" className="flex items-center gap-2 bg-amber-50 px-2 py-1 text-xs">
          <span className="font-semibold">File changed on disk</span>
          <span className="min-w-0 flex-1">{pendingBannerText(pending.count)}</span>
          <button type="button" className={button} onClick={discard}>
            Reload from disk
          </button>
          <button type="button" className={button} onClick={() => setPending(null)}>
            Keep mine
          </button>
        </div>
      )}
      {notice && (
        <p role="status" className="bg-blue-50 px-2 py-1 text-xs text-blue-800">
          {notice}
        </p>
      )}
      {saveError && (
        <p role="alert" className="bg-red-50 px-2 py-1 text-xs text-red-800">
          {saveError}
        </p>
      )}
      {results && (
        <div
          className="max-h-48 overflow-auto border-b border-gray-200 px-2 py-1 text-xs"
          data-symbol-results={results.source}
        >
          <div className="flex items-center gap-2">
            <span className="font-semibold">
              {results.kind === 'definition' ? 'Definition candidates' : 'Reference results'}
            </span>
            <span className="font-mono">{results.symbol || 'No symbol selected'}</span>
            <span className="rounded bg-gray-100 px-1">
              {results.source === 'code-intel' ? 'Code intel' : 'Fallback search'}
            </span>
            <button
              type="button"
              aria-label="Close search results"
              className="ml-auto"
              onClick={() => setResults(null)}
            >
              <X size={11} aria-hidden="true" />
            </button>
          </div>
          {results.loading ? (
            <p className="text-gray-600">Searching workspace...</p>
          ) : results.error ? (
            <p className="rounded bg-amber-50 p-1 text-amber-800">{results.error}</p>
          ) : (
            results.rows.slice(0, 40).map((row) => (
              <button
                key={row.key}
                type="button"
                className="flex w-full items-center gap-1 text-left hover:bg-gray-50"
                onClick={() => openResult(row)}
              >
                <FileIcon filePath={row.path} />
                <span className="font-mono">{row.path}</span>
                <span>
                  L{row.line}:C{row.column}
                </span>
                {row.preview && <span className="truncate text-gray-600">{row.preview}</span>}
              </button>
            ))
          )}
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-auto">{body}</div>
      <footer className="flex items-center gap-2 border-t border-gray-200 px-2 py-0.5 text-xs text-gray-600">
        {dirty && editing ? (
          <>
            <span aria-hidden="true" className="h-1.5 w-1.5 rounded-full bg-blue-600" />
            <span>Unsaved changes</span>
            <kbd className="rounded bg-gray-100 px-1">Cmd/Ctrl+S</kbd>
          </>
        ) : editing ? (
          <span>Saved</span>
        ) : file?.truncated ? (
          <span>Read-only truncated preview</span>
        ) : (
          <span>Read-only preview</span>
        )}
        {workspace.locationKind !== 'ssh' && (
          <span className="ml-auto">
            <OpenInButton path={absolute} remote={false} subject="文件" />
          </span>
        )}
      </footer>
    </section>
  );
}
