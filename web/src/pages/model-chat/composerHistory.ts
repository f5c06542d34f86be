// The composer's question history: which key recalls what.

export interface HistoryState {
  /** Index into the history while browsing, null otherwise. */
  position: number | null;
  /** The text saved when browsing began. */
  saved: string;
}

export interface KeyInput {
  key: string;
  modifiers: boolean;
  text: string;
  selectionStart: number;
  selectionEnd: number;
}

/** The next text and history state for a key, or null when the key is left alone. */
export function historyKey(
  history: string[],
  state: HistoryState,
  input: KeyInput,
): { text: string; state: HistoryState } | null {
  const { key, text, selectionStart, selectionEnd } = input;
  if (input.modifiers || !['ArrowUp', 'ArrowDown', 'Escape'].includes(key)) return null;
  const browsing = state.position !== null;
  if (key === 'Escape') return browsing ? { text: state.saved, state: { position: null, saved: '' } } : null;
  if (selectionStart !== selectionEnd || history.length === 0) return null;
  if (key === 'ArrowUp') {
    const firstLine = !text.slice(0, selectionStart).includes('\n');
    if (!browsing && text.trim() !== '' && !firstLine) return null;
    const position = browsing ? Math.max(0, (state.position ?? 0) - 1) : history.length - 1;
    return { text: history[position], state: { position, saved: browsing ? state.saved : text } };
  }
  if (!browsing || text.slice(selectionEnd).includes('\n')) return null;
  const next = (state.position ?? 0) + 1;
  if (next >= history.length) return { text: state.saved, state: { position: null, saved: '' } };
  return { text: history[next], state: { position: next, saved: state.saved } };
}
