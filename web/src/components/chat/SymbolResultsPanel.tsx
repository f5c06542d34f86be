import { X } from 'lucide-react';
import type { ResultRow, SymbolResults } from '../../lib/services/symbolLookup';
import { FileIcon } from '../FileIcon/FileIcon';

export interface SymbolResultsPanelProps {
  results: SymbolResults;
  onOpen(row: ResultRow): void;
  onClose(): void;
}

/** The definition candidates or references of the symbol under the cursor, the first 40. */
export function SymbolResultsPanel({ results, onOpen, onClose }: SymbolResultsPanelProps) {
  return (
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
        <button type="button" aria-label="Close search results" className="ml-auto" onClick={onClose}>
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
            onClick={() => onOpen(row)}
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
  );
}
