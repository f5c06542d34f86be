import { useState } from 'react';
import { useLatest } from '../../lib/requests/latest';
import type { PreviewWorkspace } from '../../lib/services/previewFile';
import {
  lookupSymbol,
  type LookupKind,
  type SymbolPosition,
  type SymbolResults,
} from '../../lib/services/symbolLookup';

/** The file pane's definition and reference results; another file clears them. */
export function useSymbolLookup(workspace: PreviewWorkspace, fileKey: string) {
  const [results, setResults] = useState<SymbolResults | null>(null);
  const [seenKey, setSeenKey] = useState(fileKey);
  if (seenKey !== fileKey) {
    setSeenKey(fileKey);
    setResults(null);
  }
  const lookup = useLatest();

  const run = async (kind: LookupKind, symbol: string, at: SymbolPosition | null) => {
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
    const id = lookup.take();
    setResults({ kind, symbol, loading: true, error: null, rows: [], source: 'code-intel' });
    const found = await lookupSymbol(workspace, kind, symbol, at);
    if (lookup.holds(id)) setResults(found);
  };

  return { results, run, close: () => setResults(null) };
}
