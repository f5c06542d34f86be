// The persistence slice's state: what went wrong saving or reading the workbench, and its loads.

import type { PageStateChange } from '../../bridge/contract.gen';

export interface PersistenceState {
  persistenceIssue: string | null;
}

export interface PersistenceActions {
  loadInitialState(projectRoot?: string | null): Promise<void>;
  hydrateTerminalSession(tabId: string): Promise<void>;
  /** Reads the tab's stored session again: another page or a turn added to it. */
  rereadTerminalSession(tabId: string): Promise<void>;
  /** Merges a change of the stored page state that another page or a turn made. */
  applyPageStateChange(change: PageStateChange): void;
}

export function initialPersistenceState(): PersistenceState {
  return { persistenceIssue: null };
}
