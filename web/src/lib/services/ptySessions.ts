// The dock's shell terminals on the native side: one PTY session per dock tab.

import { bridge } from '../bridge';
import { pageStore } from '../store/store';
import type { PtyEnsureRequest, PtyOutputEvent } from '../bridge/contract.gen';

/** Passes the tab's output pieces to `onPiece` until the answer is called. */
export function listenToPtyOutput(
  terminalTabId: string,
  onPiece: (piece: PtyOutputEvent) => void,
): () => void {
  let alive = true;
  let unlisten: (() => void) | null = null;
  bridge
    .onPtyOutput((event) => {
      if (event.terminalTabId === terminalTabId) onPiece(event);
    })
    .then(
      (off) => (alive ? (unlisten = off) : off()),
      () => {},
    );
  return () => {
    alive = false;
    unlisten?.();
  };
}

/**
 * Starts the tab's session, or finds the one already running, and passes to `onData` what it
 * printed so far, then what it prints, each piece once, until the answer is called. The pieces
 * that come before the session's kept output wait for it; those it holds already are let go.
 */
export function attachPtySession(
  request: PtyEnsureRequest,
  onData: (data: string) => void,
  report: (error: unknown) => void,
): () => void {
  let last: number | null = null;
  let early: PtyOutputEvent[] = [];
  const unlisten = listenToPtyOutput(request.terminalTabId, (piece) => {
    if (last === null) early.push(piece);
    else if (piece.seq > last) onData(piece.data);
  });
  bridge.ensurePtySession(request).then((attached) => {
    last = attached.last;
    if (attached.output) onData(attached.output);
    for (const piece of early) if (piece.seq > attached.last) onData(piece.data);
    early = [];
  }, report);
  return unlisten;
}

/**
 * The tab's keystrokes, sent one write at a time: calls in flight together may reach the shell out
 * of order, so what is typed meanwhile goes with the next write. Failures go to `report`.
 */
export function ptyInputWriter(
  terminalTabId: string,
  report: (error: unknown) => void,
): (data: string) => void {
  let pending = '';
  let writing = false;
  const flush = () => {
    if (writing || pending === '') return;
    const data = pending;
    pending = '';
    writing = true;
    bridge
      .writePtyInput({ terminalTabId, data })
      .catch(report)
      .finally(() => {
        writing = false;
        flush();
      });
  };
  return (data) => {
    pending += data;
    flush();
  };
}

export const resizePtySession = (terminalTabId: string, cols: number, rows: number): Promise<void> =>
  bridge.resizePtySession({ terminalTabId, cols, rows });

/** Ends the tab's session; one already gone changes nothing, a refusal is said. */
export function closePtySession(terminalTabId: string): void {
  void bridge
    .closePtySession(terminalTabId)
    .catch((e) => pageStore.store.getState().tellFailure('终端没能关闭', e));
}

/** The dock terminals the program holds that `shown` does not list (another page's, or a page's that went). */
export async function otherDockTerminals(shown: string[]): Promise<string[]> {
  const held = await bridge.listPtySessions().catch(() => [] as string[]);
  return held.filter((id) => id.startsWith(DOCK_TERMINAL_PREFIX) && !shown.includes(id));
}

/** How a dock terminal's id begins, told from a chat tab's terminal. */
export const DOCK_TERMINAL_PREFIX = 'dock-terminal-';
