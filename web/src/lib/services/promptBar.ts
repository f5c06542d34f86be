import { bridge, isDesktopShell } from '../bridge';
import type { GitBranchListItem, GitHistoryCommit, TranscribeAudioRequest } from '../bridge/contract.gen';

// What the chat's prompt bar asks the native side besides the store: a recording's text and
// the branches and commits a review can be run against.

/** Only the desktop window offers the microphone. */
export const voiceOffered = (): boolean => isDesktopShell();

/** The text of one voice recording. */
export const transcribeAudio = (request: Required<TranscribeAudioRequest>) => bridge.transcribeAudio(request);

export interface ReviewTargets {
  branches: GitBranchListItem[];
  commits: GitHistoryCommit[];
}

const REVIEW_COMMITS = 100;

/** The local branches and the newest commits of a workspace, for the review dialog to offer. */
export async function loadReviewTargets(workspace: { id: string; rootPath: string }): Promise<ReviewTargets> {
  const [branches, history] = await Promise.all([
    bridge.listGitBranches(workspace.rootPath, workspace.id),
    bridge.getGitCommitHistory(workspace.rootPath, { limit: REVIEW_COMMITS, offset: 0 }, workspace.id),
  ]);
  return {
    branches: (branches?.localBranches ?? []).filter((b) => typeof b?.name === 'string'),
    commits: (history?.commits ?? []).filter((c) => typeof c?.sha === 'string'),
  };
}
