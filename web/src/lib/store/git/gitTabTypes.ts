// The right panel's Git tab as the store keeps it: the workspace it shows, that workspace's log
// and the state of the tab's own reads, commit and push.

import type { GitLogResponse } from '../../bridge/contract.gen';
import type { WorkspaceRecord } from '../records';
import type { WorktreeFileAction } from './workbenchTypes';

export interface GitTabData {
  workspaceId: string;
  root: string;
  log: GitLogResponse | null;
  panelError: string | null;
  pushError: string | null;
  refreshing: boolean;
  pushing: boolean;
}

export interface GitTabState {
  gitTab: GitTabData | null;
}

export interface GitTabActions {
  /** The tab shows a workspace afresh, reading it again unless an SSH one was read a moment ago. */
  showGitTab(workspace: Pick<WorkspaceRecord, 'id' | 'rootPath' | 'locationKind'>): void;
  refreshGitTab(silent: boolean): Promise<void>;
  runGitTabFile(action: WorktreeFileAction, path: string): Promise<void>;
  runGitTabFiles(action: WorktreeFileAction, paths: string[]): Promise<void>;
  /** `onCommitted` runs when git took the commit, before the log is read again. */
  commitGitTab(stageAll: boolean, onCommitted: () => void): Promise<void>;
  pushGitTab(): Promise<void>;
}
