// The git workbench's part of the store: its server data and the actions that read and change it.

import type { StoreKit } from '../storeKit';
import { createGitDiffActions } from './gitDiffs';
import { createPushPreviewActions } from './pushPreview';
import { createWorkbenchLoads } from './workbenchLoads';
import { createWorkbenchOperations } from './workbenchOperations';
import { createWorkbenchSession } from './workbenchSession';
import type { GitWorkbenchActions, GitWorkbenchState } from './workbenchTypes';

export function initialGitWorkbenchState(): GitWorkbenchState {
  return { gitWorkbench: null, gitDiffs: {} };
}

export function createGitWorkbenchActions(kit: StoreKit): GitWorkbenchActions {
  const ws = createWorkbenchSession(kit);
  const loads = createWorkbenchLoads(ws);
  return {
    startGitWorkbench: (target) => ws.start(target),
    endGitWorkbench: (session) => ws.end(session),
    ...loads,
    ...createWorkbenchOperations(ws, loads),
    ...createPushPreviewActions(ws),
    ...createGitDiffActions(kit),
  };
}
