// The diff shown for a file a chat turn changed: the worktree's own, or the one the turn recorded
// where the worktree shows none (the change was committed, reverted or never reached this disk).

import { bridge } from '../bridge';
import { failureText } from '../requests/failure';
import type { DiffDialogState } from '../store/git/workbenchTypes';

export interface RecordedChange {
  path: string;
  previousPath: string | null;
  status: string;
  // The diff the turn recorded; may be empty.
  diff: string;
}

export type ChangeDiff = Pick<DiffDialogState, 'diff' | 'error'>;

export const recordedChangeDiff = (change: RecordedChange) => ({
  path: change.path,
  status: change.status,
  previousPath: change.previousPath,
  diff: change.diff,
  isBinary: false,
});

/** The worktree's diff of the file; a failure shows the recorded one, or says why without one. */
export async function worktreeChangeDiff(
  rootPath: string,
  workspaceId: string,
  change: RecordedChange,
): Promise<ChangeDiff> {
  try {
    const answer = await bridge.getGitFileDiff(rootPath, change.path, workspaceId);
    return { diff: answer.diff.trim() ? answer : recordedChangeDiff(change), error: null };
  } catch (e) {
    return change.diff.trim()
      ? { diff: recordedChangeDiff(change), error: null }
      : { diff: null, error: failureText(e) };
  }
}
