import { ArrowLeft, RefreshCw } from 'lucide-react';
import type { PreviewDocument } from '../../lib/services/previewDocument';
import type { LookupKind } from '../../lib/services/symbolLookup';
import { TooltipButton } from '../GitPanel/TooltipButton';
import { isMarkdownPath } from './filePaneLogic';

export const PANE_BUTTON = 'rounded px-2 py-0.5 text-xs hover:bg-gray-100 disabled:opacity-50';

export interface PreviewPaneHeaderProps {
  doc: PreviewDocument;
  path: string;
  mode: 'code' | 'preview';
  onBack(): void;
  onAddToChat(): void;
  onMode(mode: 'code' | 'preview'): void;
  onEdit(): void;
  onLookup(kind: LookupKind): void;
}

/** The pane's title row: the path, its state, and what can be done with the file. */
export function PreviewPaneHeader(props: PreviewPaneHeaderProps) {
  const { doc, path, mode, onMode, onLookup } = props;
  const markdown = isMarkdownPath(path);
  const lookupOffered = doc.textFile && doc.shown.trim() !== '';
  return (
    <header className="flex items-center gap-2 border-b border-gray-200 px-2 py-1">
      <TooltipButton tooltip="Back to chat" onClick={props.onBack}>
        <ArrowLeft size={14} aria-hidden="true" />
      </TooltipButton>
      <span className="min-w-0 truncate font-mono text-xs" title={path}>
        {path}
      </span>
      {doc.dirty && <span aria-label="Unsaved" className="h-2 w-2 rounded-full bg-blue-600" />}
      {doc.file?.truncated && <span className="text-xs text-amber-700">Truncated</span>}
      <div className="ml-auto flex items-center gap-1">
        <button type="button" className={PANE_BUTTON} onClick={props.onAddToChat}>
          Add to chat
        </button>
        {markdown && (
          <>
            <button
              type="button"
              aria-pressed={mode === 'preview' && !doc.editing}
              className={PANE_BUTTON}
              onClick={() => {
                doc.setEditing(false);
                onMode('preview');
              }}
            >
              Preview
            </button>
            <button
              type="button"
              aria-pressed={mode === 'code' || doc.editing}
              className={PANE_BUTTON}
              onClick={() => onMode('code')}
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
              className={PANE_BUTTON}
              onClick={() => onLookup('definition')}
            >
              Definition
            </button>
            <button
              type="button"
              title="Find workspace references"
              className={PANE_BUTTON}
              onClick={() => onLookup('references')}
            >
              References
            </button>
          </>
        )}
        {doc.editable &&
          (doc.editing || doc.dirty ? (
            <>
              <button
                type="button"
                disabled={!doc.dirty || doc.saving}
                className={PANE_BUTTON}
                onClick={() => void doc.save()}
              >
                {doc.saving ? 'Saving…' : 'Save'}
              </button>
              <button
                type="button"
                title={doc.pending ? 'Reload from disk' : 'Discard changes'}
                className={PANE_BUTTON}
                onClick={doc.discard}
              >
                Discard
              </button>
            </>
          ) : (
            <button type="button" className={PANE_BUTTON} onClick={props.onEdit}>
              Edit
            </button>
          ))}
        <TooltipButton tooltip="Refresh file preview" onClick={() => void doc.load()}>
          <RefreshCw size={13} aria-hidden="true" className={doc.loading ? 'animate-spin' : ''} />
        </TooltipButton>
      </div>
    </header>
  );
}
