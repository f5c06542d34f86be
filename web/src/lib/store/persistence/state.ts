// The persistence slice's state: what went wrong saving or reading the workbench, and its loads.

export interface PersistenceState {
  persistenceIssue: string | null;
}

export interface PersistenceActions {
  loadInitialState(projectRoot?: string | null): Promise<void>;
  hydrateTerminalSession(tabId: string): Promise<void>;
}

export function initialPersistenceState(): PersistenceState {
  return { persistenceIssue: null };
}
