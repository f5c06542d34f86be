// Starting a chat turn: the prompt built from the draft, the two messages it adds, the native
// command that runs it, and what happens when it does not start. A queued prompt is run by the
// native side when its tab's turn ends.

import { isCliId } from '../../clis';
import type { PageState } from '../pageTypes';
import { nowIso, type ChatMessage } from '../records';
import type { StoreKit } from '../storeKit';
import { computeSubagents } from './chatContext';
import type { SessionKit } from './sessions';
import { planTurn, turnMessages, type TurnPlan } from './turnPlan';
import { createBusyTabQueue } from './busyTab';
import { createTurnSenders } from './turnSenders';
import { applyMessages } from './sessions';
import type { SendOverrides } from './state';
import { HANDOFF_FAILED_REFUSAL, HANDOFF_PREPARING_REFUSAL, IMAGES_UNSUPPORTED_REFUSAL } from './turnTexts';

export function createTurnRunner(kit: StoreKit, sessions: SessionKit) {
  const { get, set } = kit;
  const { queueFinalize } = sessions;
  const busy = createBusyTabQueue(kit, sessions);
  const { runAuto, sendToCli } = createTurnSenders(
    kit,
    sessions,
    (tabId, id, text) => failTurn(tabId, id, text),
    (tabId, plan) => busy.queueInstead(tabId, plan),
  );

  const failTurn = (tabId: string, assistantId: string, text: string) => {
    let finalized: { message: ChatMessage; session: PageState['chatSessions'][string] } | null = null;
    set((s) => {
      const session = s.chatSessions[tabId];
      const terminalTabs = s.terminalTabs.map((t) =>
        t.id === tabId ? { ...t, status: 'idle' as const } : t,
      );
      if (!session) return { terminalTabs, busyAction: null };
      const next = applyMessages(session, { type: 'fail', messageId: assistantId, text });
      const chatSessions = { ...s.chatSessions, [tabId]: next };
      const message = next.messages.find((m) => m.id === assistantId);
      if (message) finalized = { message, session: next };
      return {
        terminalTabs,
        chatSessions,
        busyAction: null,
        tabSubagentsByTab: computeSubagents(chatSessions),
      };
    });
    kit.saveNow();
    const done = finalized as { message: ChatMessage; session: PageState['chatSessions'][string] } | null;
    if (done) queueFinalize(tabId, done.message, done.session, null);
    kit.watchStreams();
  };

  /** The two messages added, the tab streaming and its draft emptied when it was sent. */
  const addTurn = (tabId: string, plan: TurnPlan, messages: [ChatMessage, ChatMessage], auto: boolean) => {
    set((st) => {
      const terminalTabs = st.terminalTabs.map((t) =>
        t.id === tabId
          ? {
              ...t,
              ...(plan.sendsDraft ? { draftPrompt: '', draftAttachments: [], selectedAgent: null } : {}),
              status: 'streaming' as const,
            }
          : t,
      );
      const chatSessions = {
        ...st.chatSessions,
        [tabId]: applyMessages(st.chatSessions[tabId], { type: 'append', messages }, nowIso()),
      };
      const patch: Partial<PageState> = { terminalTabs, chatSessions, busyAction: 'chat' };
      if (!auto) {
        const livePlanByTab = { ...st.livePlanByTab };
        delete livePlanByTab[tabId];
        patch.livePlanByTab = livePlanByTab;
        patch.tabSubagentsByTab = computeSubagents(chatSessions);
      }
      return patch;
    });
    kit.saveNow();
    kit.queueSeed(tabId, get().chatSessions[tabId], messages);
    kit.watchStreams();
  };

  /** Starts a turn; answers false when it returned without starting one. */
  const startTurn = async (
    tabId: string,
    text?: string | null,
    overrides: SendOverrides = {},
  ): Promise<boolean> => {
    // The turn's context is derived from the whole conversation.
    if (get().chatSessions[tabId]?.messagesPending === true) await get().hydrateTerminalSession(tabId);
    const plan = planTurn(get(), tabId, text, overrides);
    if (!plan) return false;
    const { tab } = plan;
    if ((plan.typed === '' && plan.attachments.length === 0) || tab.status === 'streaming') return false;
    if (tab.handoff?.status === 'preparing') throw new Error(HANDOFF_PREPARING_REFUSAL);
    if (tab.handoff?.status === 'failed') throw new Error(HANDOFF_FAILED_REFUSAL);
    if (plan.imageSources.length > 0 && !isCliId(plan.selectedCli))
      throw new Error(IMAGES_UNSUPPORTED_REFUSAL);

    const auto = plan.selectedCli === 'auto';
    const messages = turnMessages(plan, auto);
    addTurn(tabId, plan, messages, auto);
    busy.track(
      tabId,
      messages.map((m) => m.id),
    );
    // The turn records its reply into the messages just stored: they must be there first.
    await kit.persisted();
    if (auto) await runAuto(tabId, plan, messages[1].id);
    else await sendToCli(tabId, plan, messages[1].id);
    busy.forget(tabId);
    return true;
  };

  return { startTurn };
}

export type TurnRunner = ReturnType<typeof createTurnRunner>;
