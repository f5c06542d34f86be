// The dock's shell terminals on the native side: one PTY session per dock tab.

import { bridge } from '../bridge';
import type { PtyEnsureRequest } from '../bridge/contract.gen';

/** Passes the tab's output to `onData` until the answer is called. */
export function listenToPtyOutput(terminalTabId: string, onData: (data: string) => void): () => void {
  let alive = true;
  let unlisten: (() => void) | null = null;
  bridge
    .onPtyOutput((event) => {
      if (event.terminalTabId === terminalTabId) onData(event.data);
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

/** Starts the tab's session, or finds the one already running. */
export const ensurePtySession = (request: PtyEnsureRequest): Promise<void> =>
  bridge.ensurePtySession(request);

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

/** Ends the tab's session; one already gone changes nothing. */
export function closePtySession(terminalTabId: string): void {
  void bridge.closePtySession(terminalTabId).catch(() => {});
}
