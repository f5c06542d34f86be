import { useEffect, useRef } from 'react';
import { X } from 'lucide-react';
import type { DiffDialogState } from '../../lib/store/git/workbenchTypes';
import { FileIcon } from '../FileIcon/FileIcon';
import { DiffViewer, type DiffStyle } from './DiffViewer';
import { shortenPath, statusLetter } from './diffParse';
import { TooltipButton } from './TooltipButton';

export interface DiffDialogProps {
  state: DiffDialogState;
  style: DiffStyle;
  onStyleChange(style: DiffStyle): void;
  onClose(): void;
}

/** One file's diff in a modal box; the backdrop and Escape close it. */
export function DiffDialog({ state, style, onStyleChange, onClose }: DiffDialogProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const text = state.diff?.diff ?? '';
  const binary = state.diff?.isBinary === true;
  const tooLarge = state.diff?.tooLarge === true;
  const showStyles = !binary && !tooLarge && text.trim() !== '' && !state.loading && !state.error;
  useEffect(() => {
    boxRef.current?.focus();
  }, []);
  return (
    <div
      className="fixed inset-0 z-[70] flex items-center justify-center bg-black/30 p-6"
      onClick={onClose}
      data-diff-dialog=""
    >
      <div
        ref={boxRef}
        role="dialog"
        aria-modal="true"
        aria-label={`差异 ${state.file.path}`}
        tabIndex={-1}
        className="flex max-h-full w-full max-w-5xl flex-col rounded-lg bg-white shadow-xl outline-none"
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === 'Escape') onClose();
        }}
      >
        <div className="flex items-center gap-2 border-b border-gray-200 px-3 py-2 text-sm">
          <span className="font-mono font-semibold">{statusLetter(state.file.status)}</span>
          <FileIcon filePath={state.file.path} />
          <span className="min-w-0 flex-1 truncate font-mono" title={state.file.path}>
            {shortenPath(state.file.path)}
          </span>
          <span className="text-green-700">+{state.file.additions}</span>/
          <span className="text-red-700">-{state.file.deletions}</span>
          {showStyles && (
            <div role="group" aria-label="Diff style" className="flex gap-1">
              <TooltipButton
                tooltip="Dual panel diff"
                pressed={style === 'split'}
                className={`rounded px-2 py-0.5 text-xs ${style === 'split' ? 'bg-gray-200' : 'hover:bg-gray-100'}`}
                onClick={() => onStyleChange('split')}
              >
                <span aria-hidden="true">Dual panel</span>
              </TooltipButton>
              <TooltipButton
                tooltip="Single column diff"
                pressed={style === 'unified'}
                className={`rounded px-2 py-0.5 text-xs ${style === 'unified' ? 'bg-gray-200' : 'hover:bg-gray-100'}`}
                onClick={() => onStyleChange('unified')}
              >
                <span aria-hidden="true">Single column</span>
              </TooltipButton>
            </div>
          )}
          <TooltipButton tooltip="Close diff" onClick={onClose}>
            <X size={14} aria-hidden="true" />
          </TooltipButton>
        </div>
        <div ref={bodyRef} className="min-h-0 flex-1 overflow-auto" data-diff-pane="">
          {state.loading ? (
            <p className="p-3 text-sm text-gray-600">Loading diff...</p>
          ) : state.error ? (
            <p className="p-3 text-sm text-red-700">{state.error}</p>
          ) : tooLarge ? (
            <p className="p-3 text-sm text-gray-600" data-diff-too-large="">
              差异过大，无法显示（+{state.file.additions} / -{state.file.deletions}）。
            </p>
          ) : binary || text.trim() === '' ? (
            <pre className="p-3 font-mono text-xs">{text || 'No diff available.'}</pre>
          ) : (
            <DiffViewer diff={text} style={style} pane={bodyRef} />
          )}
        </div>
      </div>
    </div>
  );
}
