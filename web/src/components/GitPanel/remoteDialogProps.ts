import type { GitCommitFileChange } from '../../lib/bridge/contract.gen';
import type { RepoFacts } from './workbenchModel';

export type RemoteKind = 'pull' | 'push' | 'sync' | 'fetch';

export interface RemoteDialogProps {
  kind: RemoteKind;
  facts: RepoFacts;
  branchLabel: string;
  rootName: string;
  onClose(): void;
  onOpenCommitFile(file: GitCommitFileChange): void;
}
