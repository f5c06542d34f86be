import type { GitCommitFileChange } from '../../lib/bridge/contract.gen';
import type { BranchOperation } from '../../lib/store/git/workbenchTypes';
import { BranchDialog } from './BranchDialogs';
import type { BranchDialogKind } from './BranchesPane';
import { RemoteDialog } from './RemoteDialogs';
import type { RemoteKind } from './remoteDialogProps';
import { CHIP_LABELS } from './WorkbenchHeader';
import type { RepoFacts } from './workbenchModel';

/** The workbench's remote dialog (pull, push, sync, fetch) and branch dialog, whichever is open. */
export function WorkbenchDialogs({
  remote,
  facts,
  branchLabel,
  rootName,
  onCloseRemote,
  onOpenCommitFile,
  branch,
  selectedBranch,
  current,
  branchBusy,
  onCloseBranch,
  onRunBranch,
}: {
  remote: RemoteKind | null;
  facts: RepoFacts;
  branchLabel: string;
  rootName: string;
  onCloseRemote(): void;
  onOpenCommitFile(file: GitCommitFileChange): void;
  branch: BranchDialogKind | null;
  selectedBranch: string | null;
  current: string | null;
  branchBusy: boolean;
  onCloseBranch(): void;
  onRunBranch(operation: BranchOperation): void;
}) {
  return (
    <>
      {remote && (
        <RemoteDialog
          kind={remote}
          facts={facts}
          branchLabel={branchLabel}
          rootName={rootName}
          onClose={() => {
            const label = CHIP_LABELS[remote];
            onCloseRemote();
            // The focus goes back to the chip that opened the dialog.
            requestAnimationFrame(() =>
              document
                .querySelector<HTMLButtonElement>(`[data-frame="git-drawer"] button[aria-label="${label}"]`)
                ?.focus(),
            );
          }}
          onOpenCommitFile={onOpenCommitFile}
        />
      )}
      {branch && (
        <BranchDialog
          kind={branch}
          selected={selectedBranch}
          current={current}
          busy={branchBusy}
          onClose={onCloseBranch}
          onRun={onRunBranch}
        />
      )}
    </>
  );
}
