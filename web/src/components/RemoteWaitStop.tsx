import { useState } from 'react';
import { failureText } from '../lib/requests/failure';
import { useSlowWait } from '../lib/requests/slowWait';
import { stopWorkspaceCalls } from '../lib/services/workspaceCallStop';
import type { WorkspaceRecord } from '../lib/store/records';

/**
 * The stop of a wait on an SSH workspace's host: shown once the wait has lasted more than a moment,
 * it ends every call in flight to that host, and each answers that it was cancelled.
 */
export function RemoteWaitStop({ workspace, waiting }: { workspace: WorkspaceRecord; waiting: boolean }) {
  const slow = useSlowWait(waiting && workspace.locationKind === 'ssh');
  const [failure, setFailure] = useState<string | null>(null);
  if (!slow && !failure) return null;
  const stop = () => {
    setFailure(null);
    stopWorkspaceCalls(workspace).catch((e: unknown) => setFailure(failureText(e)));
  };
  return (
    <span className="ml-1 inline-flex items-center gap-1">
      {slow && (
        <button type="button" className="rounded px-1.5 py-0.5 text-xs hover:bg-gray-100" onClick={stop}>
          停止
        </button>
      )}
      {failure && (
        <span role="alert" className="text-xs text-red-700">
          {failure}
        </span>
      )}
    </span>
  );
}
