import { workbenchKey } from '../../lib/store/git/workbenchSession';
import { pageStore } from '../../lib/store/store';

/** Starts a workspace's workbench session; what it returns ends it and closes its diff. */
export function openWorkbench(
  where: { root: string; workspaceId: string; ssh: boolean },
  diffView: string,
): () => void {
  const git = () => pageStore.store.getState();
  const session = git().startGitWorkbench(where);
  // The history first, HEAD's, so its rows paint as soon as git answers; the status and the
  // branches follow it rather than compete with it. Its failure shows once a branch is chosen.
  void Promise.resolve().then(async () => {
    await git().loadWorkbenchHistory(null, '', 0, false, true);
    if (git().gitWorkbench?.key !== workbenchKey({ root: where.root, workspaceId: where.workspaceId }))
      return;
    void git().loadWorkbenchPanel();
    void git().loadWorkbenchBranches(false);
  });
  return () => {
    git().endGitWorkbench(session);
    git().closeGitDiff(diffView);
  };
}
