// Starting a chat turn: the prompt built from the draft or a queued message, the two messages it
// adds, the native command that runs it, and what happens when it does not start.

import { copyAttachments } from '../../chat/attachments';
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
import {
  HANDOFF_FAILED_REFUSAL,
  HANDOFF_PREPARING_REFUSAL,
  IMAGES_UNSUPPORTED_REFUSAL,
  QUEUED_NOT_SENT_TITLE,
} from './turnTexts';

export function createTurnRunner(kit: StoreKit, sessions: SessionKit) {
  const { get, set } = kit;
  const { updateTab, queueFinalize } = sessions;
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
    sendQueued(tabId);
  };

  const showQueuedRefusal = (message: string) => {
    get().upsertFloatingNotification({
      id: `queued-refusal-${Date.now()}`,
      eyebrow: 'Chat',
      title: QUEUED_NOT_SENT_TITLE,
      message,
      tone: 'error',
    });
  };

  // The queued message leaves the queue before its send; the page that takes it from the native
  // side sends it, the others leave it. If that send does not start, its text and attachments go
  // back into the draft so nothing the user wrote is lost.
  const sendQueued = (tabId: string) => {
    const queued = get().queuedChatByTab[tabId];
    if (!queued) return;
    set((s) => {
      const rest = { ...s.queuedChatByTab };
      delete rest[tabId];
      return { queuedChatByTab: rest };
    });
    const restore = (refusal: string | null) => {
      if (get().terminalTabs.some((t) => t.id === tabId)) {
        updateTab(tabId, (t) => ({
          ...t,
          draftPrompt: [queued.text, t.draftPrompt].filter((p) => p.trim() !== '').join('\n\n'),
          draftAttachments: [...(copyAttachments(queued.attachments) ?? []), ...t.draftAttachments],
        }));
        kit.saveAfterDraftDelay();
      }
      if (refusal) showQueuedRefusal(refusal);
    };
    const send = () =>
      startTurn(tabId, queued.text, {
        cliIdOverride: queued.cliId,
        attachmentsOverride: queued.attachments,
        selectedAgentOverride: queued.selectedAgent,
      }).then(
        (started) => {
          if (!started) restore(null);
        },
        (error: unknown) => restore(error instanceof Error ? error.message : String(error)),
      );
    kit.bridge.takeQueuedChatMessage(tabId, queued.id).then(
      (answer) => {
        if (answer?.taken) setTimeout(() => void send(), 0);
      },
      (error: unknown) => restore(error instanceof Error ? error.message : String(error)),
    );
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

  return { startTurn, sendQueued };
}

export type TurnRunner = ReturnType<typeof createTurnRunner>;
