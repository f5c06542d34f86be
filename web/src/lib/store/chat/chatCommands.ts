// Chat commands and approvals: notes in the conversation, deleting a message, the tab's plan and
// approval modes, and answers to approval and routing requests.

import type { ChatMessageBlock } from '../../bridge/types';
import type { BlockOf } from '../../chat/blocks';
import type { AcpCommand } from '../../chat/slashCommands';
import { createAcpCommandActions } from './acpCommands';
import { createMessageDeletes } from './messageDeletes';
import { createNoteKit } from './noteKit';
import { applyMessages } from './sessions';
import { systemNote, nowIso, transportKindOf } from '../records';
import { failureText, type StoreKit } from '../storeKit';
import type { ChatCommandActions } from '../pageTypes';
import { cliRowOrFirst, firstCli } from '../../clis';

export type { AcpCommand };

export const NOT_PENDING_NOTE = 'Approval request was no longer pending.';
export const AUTO_ROUTE_CANCELLED_NOTE = 'Auto routing cancelled.';

const note = systemNote;

const onOff = (on: boolean) => (on ? 'ON' : 'OFF');

function approvalState(decision: string): string {
  if (decision === 'allowAlways') return 'approvedAlways';
  if (decision === 'allowOnce') return 'approved';
  return 'denied';
}

function routeState(action: string): string {
  if (action === 'run') return 'accepted';
  if (action === 'switch') return 'switched';
  return 'cancelled';
}

export function createChatCommandActions(kit: StoreKit): ChatCommandActions {
  const { bridge, get, set } = kit;
  const { effectiveCli, appendNote, updateTab } = createNoteKit(kit);
  const hideMessage = createMessageDeletes(kit);

  /**
   * Shows the state on every approval block of the request; answers the tabs touched. The reply is
   * the running turn's: the turn records its blocks with the decision it takes.
   */
  const setApprovalState = (requestId: string, state: string) => {
    const tabs: string[] = [];
    set((s) => {
      const chatSessions = { ...s.chatSessions };
      for (const [tabId, session] of Object.entries(s.chatSessions)) {
        const next = applyMessages(session, { type: 'setApprovalState', requestId, state });
        if (next.messages.every((m, i) => m === session.messages[i])) continue;
        tabs.push(tabId);
        chatSessions[tabId] = next;
      }
      return { chatSessions };
    });
    kit.saveNow();
    return tabs;
  };

  const actions: ChatCommandActions = {
    ...createAcpCommandActions(kit),

    appendChatSystemMessage(tabId, cliId, text, exitCode = 0) {
      appendNote(tabId, note(cliId, text, exitCode, transportKindOf(cliId)), true);
    },

    deleteChatMessage(tabId, messageId) {
      const session = get().chatSessions[tabId];
      if (session?.messagesPending) {
        // The stored messages are read first, or the read would bring the deleted one back.
        void get()
          .hydrateTerminalSession(tabId)
          .then(() => {
            if (!get().chatSessions[tabId]?.messagesPending) get().deleteChatMessage(tabId, messageId);
          });
        return;
      }
      // A message the page does not show is deleted from the store at once.
      if (session?.messages.some((m) => m.id === messageId)) {
        hideMessage(tabId, messageId);
        return;
      }
      kit.enqueue(() => bridge.deleteChatMessage({ terminalTabId: tabId, messageId }));
    },

    togglePlanMode(tabId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      if (!tab) return;
      const planMode = !tab.planMode;
      updateTab(tab.id, (t) => ({ ...t, planMode }));
      appendNote(tab.id, note(effectiveCli(s, tab), `Plan mode: ${onOff(planMode)}`, 0, null), true);
    },

    async setTabToolApprovalMode(tabId, mode) {
      const tab = get().terminalTabs.find((t) => t.id === tabId);
      if (!tab) return;
      const previous = tab.toolApprovalMode ?? 'manual';
      if (previous === mode) return;
      updateTab(tabId, (t) => ({ ...t, toolApprovalMode: mode }));
      try {
        await bridge.setTabToolApprovalMode(tabId, mode);
      } catch (error) {
        updateTab(tabId, (t) => ({ ...t, toolApprovalMode: previous }));
        const current = get().terminalTabs.find((t) => t.id === tabId) ?? tab;
        appendNote(
          tabId,
          note(
            effectiveCli(get(), current),
            `Failed to update tool approval mode: ${failureText(error)}`,
            1,
            null,
          ),
          false,
        );
      }
    },

    async respondAssistantApproval(requestId, decision) {
      const s = get();
      const active = s.terminalTabs.find((t) => t.id === s.activeTerminalTabId);
      const activeCli = active ? effectiveCli(s, active) : firstCli;
      const tabs = setApprovalState(requestId, approvalState(decision));
      // Request ids are unique, so only the tab that asked turns "auto".
      const turnedAuto = decision === 'allowAlways' ? tabs : [];
      for (const tabId of turnedAuto) updateTab(tabId, (t) => ({ ...t, toolApprovalMode: 'auto' }));
      const undo = (text: string) => {
        setApprovalState(requestId, 'pending');
        for (const tabId of turnedAuto) updateTab(tabId, (t) => ({ ...t, toolApprovalMode: 'manual' }));
        if (active) appendNote(active.id, note(activeCli, text, 1, null), false);
      };
      try {
        const applied = await bridge.respondAssistantApproval(requestId, decision);
        if (!applied) undo(NOT_PENDING_NOTE);
      } catch (error) {
        undo(`Failed to send approval response: ${failureText(error)}`);
      }
    },

    async respondAutoRoute(tabId, action) {
      const session = get().chatSessions[tabId];
      if (!session) return;
      const isOpen = (b: ChatMessageBlock): b is BlockOf<'autoRoute'> =>
        b.kind === 'autoRoute' && (b.state === undefined || b.state === null || b.state === 'pending');
      const message = [...session.messages]
        .reverse()
        .find((m) => m.role === 'assistant' && !m.isStreaming && (m.blocks ?? []).some(isOpen));
      if (!message) return;
      const targetCli = String((message.blocks ?? []).find(isOpen)?.targetCli ?? '');
      const state = routeState(action);
      const blocks = (message.blocks ?? []).map((b) => (b.kind === 'autoRoute' ? { ...b, state } : b));
      set((s) => {
        const current = s.chatSessions[tabId];
        if (!current) return {};
        return {
          chatSessions: {
            ...s.chatSessions,
            [tabId]: applyMessages(current, { type: 'setBlocks', messageId: message.id, blocks }, nowIso()),
          },
        };
      });
      kit.saveNow();
      kit.enqueue(() => bridge.updateChatMessageBlocks({ messageId: message.id, blocks }));
      const target = cliRowOrFirst(targetCli).id;
      if (action === 'run') {
        await get().setTabSelectedCli(tabId, target);
        await get().sendChatMessage(tabId, message.content);
      } else if (action === 'switch') {
        await get().setTabSelectedCli(tabId, target);
        actions.appendChatSystemMessage(tabId, targetCli, `Switched to ${targetCli}.`);
      } else {
        actions.appendChatSystemMessage(tabId, targetCli, AUTO_ROUTE_CANCELLED_NOTE);
      }
    },
  };
  return actions;
}
