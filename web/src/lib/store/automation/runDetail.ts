// The run the job center shows: its detail read afresh when another run is shown, read again
// while it is active, and its tab's stream merged into the log meanwhile.

import { Latest } from '../../requests/latest';
import { failureOr, type StoreKit } from '../storeKit';
import { mergeStreamChunk } from './runLog';
import { initialRunLog, type AutomationJobActions, type AutomationRunLog, type RunDetail } from './state';

export const DETAIL_LOAD_FAILED = '加载运行详情失败。';

type RunDetailActions = Pick<
  AutomationJobActions,
  'showAutomationRun' | 'refreshAutomationRun' | 'dropAutomationRunDetail' | 'followAutomationRunTab'
>;

export function createRunDetailActions(kit: StoreKit): RunDetailActions {
  const { bridge, get, set } = kit;
  // Each run shown takes a ticket; a first read lands only under its own.
  const tickets = new Latest();
  const patch = (change: (log: AutomationRunLog) => Partial<AutomationRunLog>) =>
    set((s) => ({ automationRunLog: { ...s.automationRunLog, ...change(s.automationRunLog) } }));
  const read = (runId: string): Promise<RunDetail> => bridge.getAutomationRunDetail(runId);

  return {
    async showAutomationRun(runId) {
      const mine = tickets.take();
      if (!runId) {
        set({ automationRunLog: initialRunLog() });
        return;
      }
      patch(() => ({ runId, loading: true }));
      const still = () => tickets.holds(mine);
      try {
        const detail = await read(runId);
        if (still())
          patch(() => ({ detail, messages: detail.conversationSession?.messages ?? [], error: null }));
      } catch (e) {
        if (still()) patch(() => ({ error: failureOr(e, DETAIL_LOAD_FAILED), detail: null }));
      } finally {
        if (still()) patch(() => ({ loading: false }));
      }
    },

    async refreshAutomationRun(runId) {
      const shown = () => get().automationRunLog.runId === runId;
      try {
        const detail = await read(runId);
        if (shown()) patch(() => ({ detail, error: null }));
      } catch (e) {
        if (shown()) patch(() => ({ error: failureOr(e, DETAIL_LOAD_FAILED), detail: null }));
      }
    },

    dropAutomationRunDetail() {
      patch(() => ({ detail: null }));
    },

    followAutomationRunTab(tabId) {
      let stop: (() => void) | null = null;
      let gone = false;
      void bridge
        .onStream((event) => {
          if (event.terminalTabId === tabId)
            patch((log) => ({ messages: mergeStreamChunk(log.messages, event) }));
        })
        .then((unlisten) => {
          if (gone) unlisten();
          else stop = unlisten;
        });
      return () => {
        gone = true;
        stop?.();
      };
    },
  };
}
