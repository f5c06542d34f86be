// The git slice's state: each workspace's git panel and commit form, the workbench flag, and the
// workbench's own server data.

import type { GitPanelData } from '../../bridge/contract.gen';
import type { GitTabState } from './gitTabTypes';
import type { GitWorkbenchState } from './workbenchTypes';

export interface GitState extends GitWorkbenchState, GitTabState {
  gitPanelsByWorkspace: Record<string, GitPanelData>;
  /** Why the last panel read of a workspace gave no answer; gone once one answers. */
  gitPanelFailureByWorkspace: Record<string, string>;
  gitCommitMessageByWorkspace: Record<string, string>;
  gitCommitLoadingByWorkspace: Record<string, boolean>;
  gitCommitErrorByWorkspace: Record<string, string | null>;
  gitWorkbenchOpen: boolean;
}

export interface GitPanelActions {
  applyGitPanel(workspaceId: string, panel: GitPanelData): void;
  loadGitPanel(workspaceId: string, rootPath: string): Promise<void>;
  refreshGitPanel(workspaceId?: string | null): Promise<void>;
  /** Files under `projectRoot` changed on disk: every view of its workspaces reads git again. */
  followWorkTree(projectRoot: string): Promise<void>;
  setGitCommitMessage(workspaceId: string, text: string): void;
  stageGitFile(workspaceId: string, path: string): Promise<void>;
  unstageGitFile(workspaceId: string, path: string): Promise<void>;
  discardGitFile(workspaceId: string, path: string): Promise<void>;
  commitGitChanges(workspaceId: string, options?: { stageAll?: boolean }): Promise<void>;
  openGitWorkbench(): void;
  closeGitWorkbench(): void;
}

export function initialGitState(): Omit<GitState, keyof GitWorkbenchState | keyof GitTabState> {
  return {
    gitPanelsByWorkspace: {},
    gitPanelFailureByWorkspace: {},
    gitCommitMessageByWorkspace: {},
    gitCommitLoadingByWorkspace: {},
    gitCommitErrorByWorkspace: {},
    gitWorkbenchOpen: false,
  };
}
