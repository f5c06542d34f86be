// The diff dialog of each git view: a worktree file's diff is asked for, a commit's file
// already carries its own.

import { failureText, without, type StoreKit } from '../storeKit';
import { commitFileDiff } from './answers';
import type { DiffDialogState, GitWorkbenchActions } from './workbenchTypes';

type Diffs = Pick<GitWorkbenchActions, 'openWorktreeDiff' | 'showCommitFileDiff' | 'closeGitDiff'>;

export function createGitDiffActions({ bridge, set }: StoreKit): Diffs {
  const update = (view: string, change: (d: DiffDialogState) => DiffDialogState, file: object) =>
    set((s) => {
      const open = s.gitDiffs[view];
      return open && open.file === file ? { gitDiffs: { ...s.gitDiffs, [view]: change(open) } } : {};
    });
  return {
    async openWorktreeDiff(view, root, workspaceId, file) {
      set((s) => ({
        gitDiffs: {
          ...s.gitDiffs,
          [view]: { source: 'worktree', file, diff: null, loading: true, error: null },
        },
      }));
      try {
        const diff = await bridge.getGitFileDiff(root, file.path, workspaceId);
        // A diff too large to show brings its own counts; the panel's may not have them.
        const counted =
          diff.tooLarge && diff.additions != null
            ? { ...file, additions: diff.additions, deletions: diff.deletions ?? 0 }
            : file;
        update(view, (d) => ({ ...d, file: counted, diff, loading: false }), file);
      } catch (e) {
        update(view, (d) => ({ ...d, loading: false, error: failureText(e) }), file);
      }
    },
    showCommitFileDiff(view, file) {
      set((s) => ({ gitDiffs: { ...s.gitDiffs, [view]: commitFileDiff(file) } }));
    },
    closeGitDiff(view) {
      set((s) => ({ gitDiffs: without(s.gitDiffs, view) }));
    },
  };
}
