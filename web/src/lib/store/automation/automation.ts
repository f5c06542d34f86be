// The automation slice's actions: the job center, its shown run, the workflows page and the editors.

import type { StoreKit } from '../storeKit';
import { createEditorActions } from './editors';
import { createJobCenterActions } from './jobCenter';
import { createRunDetailActions } from './runDetail';
import type { AutomationActions } from './state';
import { createWorkflowCenterActions } from './workflowCenter';

export function createAutomationActions(kit: StoreKit): AutomationActions {
  return {
    ...createJobCenterActions(kit),
    ...createRunDetailActions(kit),
    ...createWorkflowCenterActions(kit),
    ...createEditorActions(kit),
  };
}
