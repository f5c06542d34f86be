// The events the native side pushes to the whole workbench: the application state, terminal
// lines, reply streams and whether the store holds them, changes of a work tree on disk, of the
// stored page state and of a tab's queued prompt, of the stored settings, whether the settings'
// secrets are there, and of the stored automation jobs and workflows.

import { bridge } from '../bridge';
import type { EventPayload } from '../bridge/contract.gen';
import type { Unsubscribe } from '../bridge/types';

export interface WorkbenchEventHandlers {
  onState(state: EventPayload<'app-state'>): void;
  onTerminal(event: EventPayload<'terminal-line'>): void;
  onStream(event: EventPayload<'stream-chunk'>): void;
  onWorkTree(event: EventPayload<'work-tree-changed'>): void;
  onPageState(change: EventPayload<'terminal-state-changed'>): void;
  onQueue(change: EventPayload<'chat-queue-changed'>): void;
  onReplyRecord(change: EventPayload<'reply-record-changed'>): void;
  onSecrets(status: EventPayload<'settings-secrets'>): void;
  onSettings(change: EventPayload<'settings-changed'>): void;
  onAutomationJob(change: EventPayload<'automation-job-changed'>): void;
  onAutomationWorkflow(change: EventPayload<'automation-workflow-changed'>): void;
}

/**
 * Listens to the events until the answer is called; a listener still being set up then is
 * removed as soon as it is, and no handler runs after it.
 */
export function listenToWorkbench(handlers: WorkbenchEventHandlers): Unsubscribe {
  let disposed = false;
  const unsubscribers: Unsubscribe[] = [];
  const keep = (promise: Promise<Unsubscribe>) => {
    void promise.then((off) => (disposed ? off() : unsubscribers.push(off)));
  };
  keep(bridge.onState((state) => !disposed && handlers.onState(state)));
  keep(bridge.onTerminal((e) => !disposed && handlers.onTerminal(e)));
  keep(bridge.onStream((e) => !disposed && handlers.onStream(e)));
  keep(bridge.onWorkTreeChanged((e) => !disposed && handlers.onWorkTree(e)));
  keep(bridge.onPageState((e) => !disposed && handlers.onPageState(e)));
  keep(bridge.onQueueChange((e) => !disposed && handlers.onQueue(e)));
  keep(bridge.onReplyRecord((e) => !disposed && handlers.onReplyRecord(e)));
  keep(bridge.onSecretsStatus((e) => !disposed && handlers.onSecrets(e)));
  keep(bridge.onSettingsChange((e) => !disposed && handlers.onSettings(e)));
  keep(bridge.onAutomationJobChange((e) => !disposed && handlers.onAutomationJob(e)));
  keep(bridge.onAutomationWorkflowChange((e) => !disposed && handlers.onAutomationWorkflow(e)));
  return () => {
    disposed = true;
    for (const off of unsubscribers) off();
  };
}
