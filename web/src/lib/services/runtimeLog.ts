// The run console's process on the native side: its profiles, the session, starting and stopping
// it, and the events its output and status arrive by.

import { bridge } from '../bridge';
import type { EventPayload } from '../bridge/contract.gen';
import type { RuntimeLogStartOptions } from '../bridge/desktop';
import type { RuntimeLogSession } from '../bridge/types';

export interface RuntimeLogHandlers {
  onOutput(event: EventPayload<'runtime-log:line-appended'>): void;
  // A status change or the process's exit.
  onSession(session: RuntimeLogSession): void;
}

/** Listens to the run console's events until the answer is called. */
export function listenToRuntimeLog(handlers: RuntimeLogHandlers): () => void {
  const offs: Promise<() => void>[] = [
    bridge.onRuntimeLogOutput(handlers.onOutput),
    bridge.onRuntimeLogStatus(handlers.onSession),
    bridge.onRuntimeLogExited(handlers.onSession),
  ];
  // Outside the desktop shell there is nothing to listen to.
  for (const off of offs) off.catch(() => {});
  return () => {
    for (const off of offs) void off.then((f) => f()).catch(() => {});
  };
}

/** The workspace's run profiles; none where the native side finds or answers none. */
export const detectRuntimeProfiles = (workspaceId: string) =>
  bridge.runtimeLogDetectProfiles(workspaceId).then(
    (answer) => answer ?? [],
    () => [],
  );

/** The workspace's running session, or null; a failure reads as none. */
export const runtimeSession = (workspaceId: string): Promise<RuntimeLogSession | null> =>
  bridge.runtimeLogGetSession(workspaceId).catch(() => null);

export const startRuntime = (workspaceId: string, options: RuntimeLogStartOptions) =>
  bridge.runtimeLogStart(workspaceId, options);

export const stopRuntime = (workspaceId: string) => bridge.runtimeLogStop(workspaceId);

/** Records the exit code the output announced; a failure changes nothing shown. */
export function markRuntimeExit(workspaceId: string, exitCode: number): void {
  void bridge.runtimeLogMarkExit(workspaceId, exitCode).catch(() => {});
}
