import type { EditorView } from '@codemirror/view';
import { useEffect, useRef, useState } from 'react';
import type { ChatFilePreviewState } from '../../lib/store/store';
import { pageStore } from '../../lib/store/store';
import type { WorkspaceRecord } from '../../lib/store/records';
import { usePreviewDocument } from '../../lib/services/previewDocument';
import type { LookupKind, ResultRow, SymbolPosition } from '../../lib/services/symbolLookup';
import { OpenInButton } from '../OpenInButton';
import { addToChatText, isSaveShortcut, paneMode, pendingBannerText, symbolAt } from './filePaneLogic';
import { PreviewBody } from './PreviewBody';
import { PreviewFileTabs } from './PreviewFileTabs';
import { PANE_BUTTON, PreviewPaneHeader } from './PreviewPaneHeader';
import { SymbolResultsPanel } from './SymbolResultsPanel';
import { useSymbolLookup } from './useSymbolLookup';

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
  const doc = usePreviewDocument(workspace, path);
  const { editing, save, textFile } = doc;
  const lookup = useSymbolLookup(workspace, doc.openedKey);
  const jump = preview.jump ?? null;
  const editor = useRef<EditorView | null>(null);
  const [editorReady, setEditorReady] = useState(0);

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

  // The symbol under the editor's cursor; code intelligence is asked only where it has a place.
  const runLookup = (kind: LookupKind) => {
    const view = editor.current;
    let symbol: string;
    let at: SymbolPosition | null = null;
    if (view && mode === 'code') {
      const sel = view.state.selection.main;
      symbol = symbolAt(view.state.doc.toString(), sel.head, view.state.sliceDoc(sel.from, sel.to));
      const line = view.state.doc.lineAt(sel.head);
      if (workspace.locationKind !== 'ssh' && path)
        at = { filePath: path, line: line.number - 1, character: sel.head - line.from };
    } else symbol = symbolAt(doc.shown, 0);
    void lookup.run(kind, symbol, at);
  };

  const openResult = (row: ResultRow) =>
    actions.openChatFilePreview(tabId, row.path, { line: row.line, column: row.column });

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
      actions.clearChatFilePreviewJump(tabId);
    });
    return () => cancelAnimationFrame(frame);
  }, [jump, path, textFile, mode, editorReady, actions, tabId]);

  if (!path) return null;
  const absolute = `${workspace.rootPath.replace(/[\\/]+$/, '')}/${path.replace(/^\/+/, '')}`;
  const { pending, conflict, notice, saveError, file, dirty } = doc;

  return (
    <section
      aria-label="文件预览"
      className="flex h-full min-h-0 flex-col border-b border-gray-200 bg-white"
      data-file-pane={path}
    >
      <PreviewPaneHeader
        doc={doc}
        path={path}
        mode={mode}
        onBack={() => actions.clearChatFilePreview(tabId)}
        onAddToChat={() => {
          actions.setTabDraftPrompt(tabId, addToChatText(draftPrompt, path));
          window.dispatchEvent(new CustomEvent('terminal-queue-edit-focus'));
        }}
        onMode={(next) => actions.setChatFilePreviewMode(tabId, path, next)}
        onEdit={() => {
          doc.setEditing(true);
          actions.setChatFilePreviewMode(tabId, path, 'code');
        }}
        onLookup={runLookup}
      />
      <PreviewFileTabs
        paths={preview.openTabs}
        active={path}
        onSelect={(p) => actions.setActiveChatFilePreviewTab(tabId, p)}
        onClose={(p) => actions.closeChatFilePreviewTab(tabId, p)}
      />
      {pending && (
        <div role="status" className="flex items-center gap-2 bg-amber-50 px-2 py-1 text-xs">
          <span className="font-semibold">File changed on disk</span>
          <span className="min-w-0 flex-1">{pendingBannerText(pending.count)}</span>
          <button type="button" className={PANE_BUTTON} onClick={doc.discard}>
            Reload from disk
          </button>
          <button type="button" className={PANE_BUTTON} onClick={doc.keepMine}>
            Keep mine
          </button>
        </div>
      )}
      {conflict && (
        <div
          role="alert"
          data-save-conflict
          className="flex flex-wrap items-center gap-2 bg-red-50 px-2 py-1 text-xs text-red-800"
        >
          <span className="min-w-0 flex-1">{conflict.reason}</span>
          <button type="button" className={PANE_BUTTON} onClick={doc.discard}>
            载入磁盘上的版本
          </button>
          <button type="button" className={PANE_BUTTON} onClick={() => void doc.keepBoth()}>
            两份都保留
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
      {lookup.results && (
        <SymbolResultsPanel results={lookup.results} onOpen={openResult} onClose={lookup.close} />
      )}
      <div className="min-h-0 flex-1 overflow-auto">
        <PreviewBody
          doc={doc}
          path={path}
          mode={mode}
          onView={(v) => {
            editor.current = v;
            setEditorReady((n) => n + 1);
          }}
        />
      </div>
      <footer className="flex items-center gap-2 border-t border-gray-200 px-2 py-0.5 text-xs text-gray-600">
        {dirty && editing ? (
          <>
            <span aria-hidden="true" className="h-1.5 w-1.5 rounded-full bg-blue-600" />
            <span>Unsaved changes</span>
            <kbd className="rounded bg-gray-100 px-1">Cmd/Ctrl+S</kbd>
          </>
        ) : editing ? (
          <span>Saved</span>
        ) : file?.readOnlyReason ? (
          <span data-read-only-reason="">{file.readOnlyReason}</span>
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
