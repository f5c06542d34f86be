import { useEffect } from 'react';
import { listenToWorkbench } from '../lib/services/workbenchEvents';
import { pageStore } from '../lib/store/store';
import { FolderDialogHost } from '../components/FolderDialog';
import { AppRoutes } from './AppRoutes';
import { StreamBatcher } from './streamBatcher';

let initialLoadStarted = false;

/** The application root: starts the store, feeds it the three workbench events, shows the routes. */
export function App() {
  useEffect(() => {
    const { store, persistence, streamJoin } = pageStore;
    if (!initialLoadStarted) {
      initialLoadStarted = true;
      // A failed load leaves the page empty; without Quarrow the connection notice says why.
      store
        .getState()
        .loadInitialState()
        .catch((error: unknown) => console.warn('[quarrow] Failed to load the application state:', error));
    }
    const batcher = new StreamBatcher(() => store.getState(), streamJoin);
    const stopListening = listenToWorkbench({
      onState: (state) => store.getState().setAppState(state),
      onTerminal: (e) => store.getState().appendTerminalLine(e.agentId, e.line),
      onStream: (e) => batcher.handle(e),
      onWorkTree: (e) => void store.getState().followWorkTree(e.projectRoot),
      onPageState: (change) => store.getState().applyPageStateChange(change),
      onQueue: (change) =>
        store.getState().applyQueueChange(change.terminalTabId, change.queued, change.refusal),
      onReplyRecord: (change) => persistence.reportReplyRecord(change.messageId, change.error),
      onSecrets: (status) => void store.getState().applySecretsStatus(status),
      onSettings: (change) => store.getState().applySettingsChange(change),
      onAutomationJob: (change) => store.getState().applyAutomationJobChange(change),
      onAutomationWorkflow: (change) => store.getState().applyAutomationWorkflowChange(change),
    });

    // Work that is still waiting goes out when the page is closed or reloaded.
    const flushPersistence = () => {
      batcher.flush();
      persistence.flushNow();
    };
    // A page that goes can offer nothing back: its removals end with it, not come back at the next load.
    const leave = () => {
      store.getState().endUndoOffersNow();
      flushPersistence();
    };
    window.addEventListener('pagehide', leave);
    window.addEventListener('beforeunload', flushPersistence);
    return () => {
      stopListening();
      window.removeEventListener('pagehide', leave);
      window.removeEventListener('beforeunload', flushPersistence);
      batcher.flush();
    };
  }, []);

  return (
    <>
      <AppRoutes />
      <FolderDialogHost />
    </>
  );
}
