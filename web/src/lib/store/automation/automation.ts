// The automation slice's actions: the job center, its shown run, the workflows page, the editors,
// and the changes other pages make.

import type { StoreKit } from '../storeKit';
import { createDefinitionChangeActions } from './definitionChanges';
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
    ...createDefinitionChangeActions(kit),
  };
}
