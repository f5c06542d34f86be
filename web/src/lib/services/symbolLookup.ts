import { bridge } from '../bridge';
import type { CodeIntelResult, WorkspaceTextSearchMatch } from '../bridge/contract.gen';
import { paneError, type PreviewWorkspace } from './previewFile';

// Where a symbol is defined or used: the workspace's code intelligence first, a text search
// of the workspace where that finds nothing.

export type LookupKind = 'definition' | 'references';

export interface ResultRow {
  key: string;
  path: string;
  line: number;
  column: number;
  preview?: string;
}

export interface SymbolResults {
  kind: LookupKind;
  symbol: string;
  loading: boolean;
  error: string | null;
  rows: ResultRow[];
  source: 'code-intel' | 'search-fallback';
}

/** The symbol's place in its file, zero-based, where code intelligence can be asked. */
export interface SymbolPosition {
  filePath: string;
  line: number;
  character: number;
}

/** The part of a text-search answer the rows are read from, any field of it missing. */
export interface SearchAnswer {
  matchCount?: number;
  files?: { path?: string; matches?: Partial<WorkspaceTextSearchMatch>[] }[];
}

interface TextSearch {
  query: string;
  caseSensitive: boolean;
  wholeWord: boolean;
  isRegex: boolean;
}

const escapeRegex = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The definition patterns, tried in order until one finds matches. */
export function definitionPatterns(symbol: string): string[] {
  const s = escapeRegex(symbol);
  return [
    `\\b(?:function|class|interface|type|enum|const|let|var|fn|struct|trait|impl)\\s+${s}\\b`,
    `\\b${s}\\s*[:=]`,
    `\\b${s}\\s*\\(`,
  ];
}

function searchRows(answer: SearchAnswer): ResultRow[] {
  const files = Array.isArray(answer.files) ? answer.files : [];
  return files.flatMap((f) =>
    (Array.isArray(f.matches) ? f.matches : []).map((m) => ({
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
  search: (o: TextSearch) => Promise<SearchAnswer>,
  kind: LookupKind,
  symbol: string,
): Promise<ResultRow[]> {
  if (kind === 'definition')
    for (const pattern of definitionPatterns(symbol)) {
      const answer = await search({ query: pattern, caseSensitive: true, wholeWord: false, isRegex: true });
      if (Number(answer.matchCount ?? 0) > 0) return searchRows(answer);
    }
  return searchRows(await search({ query: symbol, caseSensitive: true, wholeWord: true, isRegex: false }));
}

function codeIntelRows(answer: Partial<CodeIntelResult>): ResultRow[] {
  const list = Array.isArray(answer.result) ? answer.result : [];
  return list.map((loc, i) => {
    const p = String(loc.path ?? '');
    const l = Number(loc.range?.start?.line ?? 0) + 1;
    const c = Number(loc.range?.start?.character ?? 0) + 1;
    return { key: `${p}:${l}:${c}:${i}`, path: p, line: l, column: c };
  });
}

/** The finished lookup; a failure is told in its `error`, never thrown. */
export async function lookupSymbol(
  workspace: PreviewWorkspace,
  kind: LookupKind,
  symbol: string,
  at: SymbolPosition | null,
): Promise<SymbolResults> {
  let rows: ResultRow[] = [];
  let nativeError: string | null = null;
  if (at) {
    try {
      const options = { ...at, includeDeclaration: false };
      rows = codeIntelRows(
        kind === 'definition'
          ? await bridge.getCodeIntelDefinition(workspace.id, options)
          : await bridge.getCodeIntelReferences(workspace.id, options),
      );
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
      return {
        kind,
        symbol,
        loading: false,
        error: paneError(e, 'Unable to search the workspace.'),
        rows: [],
        source,
      };
    }
  }
  const empty = kind === 'definition' ? 'No definition candidates found.' : 'No references found.';
  return { kind, symbol, loading: false, error: rows.length ? null : (nativeError ?? empty), rows, source };
}
