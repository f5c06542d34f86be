// A turn the native side refuses because its tab runs another (one started from another page): its
// prompt waits in the tab's queue instead of ending as a failed reply.

import type { StoreKit } from '../storeKit';
import { computeSubagents } from './chatContext';
import { applyMessages, type SessionKit } from './sessions';
import type { TurnPlan } from './turnPlan';

export function createBusyTabQueue(kit: StoreKit, sessions: SessionKit) {
  const { get, set } = kit;
  const { updateTab } = sessions;
  // The messages each tab's turn in flight added, for a turn the native side refuses.
  const turnIdsOf = new Map<string, string[]>();

  /**
   * The tab runs another page's turn: the two messages this turn added go, from the page and the
   * store, and the prompt waits in the tab's queue instead (or, when one waits there already, goes
   * back into the draft): a prompt sent to a busy tab is never stored as a failed reply.
   */
  const queueInstead = (tabId: string, plan: TurnPlan) => {
    const added = turnIdsOf.get(tabId);
    turnIdsOf.delete(tabId);
    set((s) => {
      const session = s.chatSessions[tabId];
      if (!session || !added) return {};
      let next = session;
      for (const messageId of added) next = applyMessages(next, { type: 'remove', messageId });
      const chatSessions = { ...s.chatSessions, [tabId]: next };
      return { chatSessions, busyAction: null, tabSubagentsByTab: computeSubagents(chatSessions) };
    });
    for (const messageId of added ?? [])
      kit.enqueue(() => kit.bridge.deleteChatMessage({ terminalTabId: tabId, messageId }));
    const tab = get().terminalTabs.find((t) => t.id === tabId);
    if (!tab) return;
    const draft = {
      draftPrompt: tab.draftPrompt,
      draftAttachments: tab.draftAttachments,
      selectedAgent: tab.selectedAgent,
    };
    updateTab(tabId, (t) => ({
      ...t,
      status: 'streaming',
      draftPrompt: plan.typed,
      draftAttachments: plan.attachments,
      selectedAgent: plan.agent,
    }));
    const queued = get().queueChatMessage(tabId, plan.typed, plan.selectedCli) === 'queued';
    // The draft the page had before goes back; a prompt that could not wait stays in it too.
    if (!plan.sendsDraft)
      updateTab(tabId, (t) => ({
        ...t,
        ...draft,
        draftPrompt: [queued ? '' : plan.typed, draft.draftPrompt]
          .filter((p) => p.trim() !== '')
          .join('\n\n'),
      }));
    kit.saveNow();
  };

  return {
    track: (tabId: string, ids: string[]) => turnIdsOf.set(tabId, ids),
    forget: (tabId: string) => turnIdsOf.delete(tabId),
    queueInstead,
  };
}
