import { useEffect } from 'react';
import { bridge } from '../lib/bridge';
import type { Unsubscribe } from '../lib/bridge/types';
import { pageStore } from '../lib/store/store';
import { FolderDialogHost } from '../components/FolderDialog';
import { AppRoutes } from './AppRoutes';
import { StreamBatcher } from './streamBatcher';

let initialLoadStarted = false;

/** The application root: starts the store, feeds it the three workbench events, shows the routes. */
export function App() {
  useEffect(() => {
    const { store, persistence } = pageStore;
    if (!initialLoadStarted) {
      initialLoadStarted = true;
      // A failed load leaves the page empty; without Quarrow the connection notice says why.
      store
        .getState()
        .loadInitialState()
        .catch((error: unknown) => console.warn('[quarrow] Failed to load the application state:', error));
    }
    let disposed = false;
    const batcher = new StreamBatcher(() => store.getState());
    const unsubscribers: Unsubscribe[] = [];
    const keep = (promise: Promise<Unsubscribe>) => {
      void promise.then((off) => (disposed ? off() : unsubscribers.push(off)));
    };
    keep(bridge.onState((state) => !disposed && store.getState().setAppState(state)));
    keep(bridge.onTerminal((e) => !disposed && store.getState().appendTerminalLine(e.agentId, e.line)));
    keep(bridge.onStream((e) => !disposed && batcher.handle(e)));

    // Work that is still waiting goes out when the page is closed or reloaded.
    const flushPersistence = () => {
      batcher.flush();
      persistence.flushNow();
    };
    window.addEventListener('pagehide', flushPersistence);
    window.addEventListener('beforeunload', flushPersistence);
    return () => {
      disposed = true;
      window.removeEventListener('pagehide', flushPersistence);
      window.removeEventListener('beforeunload', flushPersistence);
      batcher.flush();
      for (const off of unsubscribers) off();
    };
  }, []);

  return (
    <>
      <AppRoutes />
      <FolderDialogHost />
    </>
  );
}
