// The chat slice's turn actions: sending, the stream's chunks and end, interrupting, the one queued
// prompt per tab, and compaction after a reply.

import { copyAttachments, isImageAttachment } from '../../chat/attachments';
import { isCliId } from '../../clis';
import type { PersistedChatAttachment } from '../../bridge/types';
import { normalizeSelectedAgent, nowIso, resolveCli, type ChatSessionRecord } from '../records';
import { runningTurnsNow } from '../persistence/liveReplies';
import { without, type StoreKit } from '../storeKit';
import { compactSession, recentTurnsFor, workingMemoryOf } from './chatContext';
import { planTurn } from './turnPlan';
import { QUEUED_NOT_SENT_TITLE } from './turnTexts';
import { applyMessages, createSessionKit, highestSummaryVersion } from './sessions';
import type { ChatTurnActions, QueuedChatMessage } from './state';
import { createStreamActions } from './streams';
import { createTurnRunner } from './turns';

function hasImage(attachments: PersistedChatAttachment[] | null | undefined): boolean {
  return (attachments ?? []).some((att) => isImageAttachment(att));
}

/** A queued prompt the native side did not let go: it still runs after the turn. */
const QUEUED_NOT_CLEARED = '排队的消息没能撤下，它仍会在这一轮结束后发送';

export function createChatTurnActions(kit: StoreKit): ChatTurnActions {
  const { bridge, get, set } = kit;
  const sessions = createSessionKit(kit);
  const turns = createTurnRunner(kit, sessions);

  return {
    ...createStreamActions(kit),

    async sendChatMessage(tabId, text, overrides) {
      await turns.startTurn(tabId, text, overrides);
    },

    async interruptChatTurn(tabId) {
      const s = get();
      const id = tabId || s.activeTerminalTabId;
      if (!id) return false;
      const tab = s.terminalTabs.find((t) => t.id === id);
      const session = s.chatSessions[id];
      if (!tab || !session || tab.status !== 'streaming') return false;
      const streaming = [...session.messages].reverse().find((m) => m.role === 'assistant' && m.isStreaming);
      // Another page's turn: the native side knows its reply.
      const messageId =
        streaming?.id ?? (await runningTurnsNow(kit)).find((t) => t.terminalTabId === id)?.messageId;
      if (!messageId) return false;
      try {
        const result = await bridge.interruptChatTurn(id, messageId);
        return Boolean(result?.accepted);
      } catch {
        return false;
      }
    },

    queueChatMessage(tabId, text, cliId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === tabId);
      if (!tab) return 'unavailable';
      const body = (text ?? tab.draftPrompt).trim();
      const attachments = copyAttachments(tab.draftAttachments) ?? [];
      const cli = cliId || tab.selectedCli;
      if (!body && attachments.length === 0) return 'empty';
      if (hasImage(attachments) && !isCliId(cli)) return 'unsupportedAttachments';
      if (s.queuedChatByTab[tabId]) return 'full';
      // What this page would send now; the native side sends it when the turn ends, with the
      // tab's settings of that moment and the turn it waited behind.
      const plan = planTurn(s, tabId, body, { cliIdOverride: cli, attachmentsOverride: attachments });
      const queued: QueuedChatMessage = {
        id: `queued-${crypto.randomUUID()}`,
        terminalTabId: tabId,
        text: body,
        attachments,
        cliId: cli,
        selectedAgent: normalizeSelectedAgent(tab.selectedAgent),
        queuedAt: nowIso(),
        prompt: plan?.prompt ?? null,
        content: plan?.display ?? null,
        recentTurns: plan ? recentTurnsFor(plan.cli, plan.previousMessages) : [],
      };
      set((st) => ({
        terminalTabs: st.terminalTabs.map((t) =>
          t.id === tabId ? { ...t, draftPrompt: '', draftAttachments: [], selectedAgent: null } : t,
        ),
        queuedChatByTab: { ...st.queuedChatByTab, [tabId]: queued },
      }));
      kit.saveAfterDraftDelay();
      // Kept by the native side, so a reload, another page and a restart find it. Another page's
      // prompt queued first wins: this one goes back into the draft.
      bridge.queueChatMessage(queued).then(
        () => {},
        () => {
          if (get().queuedChatByTab[tabId]?.id !== queued.id) return;
          get().editQueuedChatMessage(tabId);
        },
      );
      return 'queued';
    },

    clearQueuedChatMessage(tabId) {
      set((s) => ({ queuedChatByTab: without(s.queuedChatByTab, tabId) }));
      // A prompt the native side still holds would run after the turn: the user must know.
      void bridge.clearQueuedChatMessage(tabId).catch((e) => get().tellFailure(QUEUED_NOT_CLEARED, e));
    },

    applyQueueChange(tabId, queued, refusal) {
      set((s) => ({
        queuedChatByTab: queued
          ? { ...s.queuedChatByTab, [tabId]: queued }
          : without(s.queuedChatByTab, tabId),
      }));
      if (refusal)
        get().upsertFloatingNotification({
          id: `queued-refusal-${tabId}`,
          eyebrow: 'Chat',
          title: QUEUED_NOT_SENT_TITLE,
          message: refusal,
          tone: 'error',
        });
    },

    // The queued prompt goes back into the prompt box before what the user was typing there, as a
    // prompt that could not be sent does.
    editQueuedChatMessage(tabId) {
      const queued = get().queuedChatByTab[tabId];
      if (!queued) return false;
      void bridge.clearQueuedChatMessage(tabId).catch((e) => get().tellFailure(QUEUED_NOT_CLEARED, e));
      set((s) => {
        const rest = { ...s.queuedChatByTab };
        delete rest[tabId];
        return {
          queuedChatByTab: rest,
          terminalTabs: s.terminalTabs.map((t) =>
            t.id === tabId
              ? {
                  ...t,
                  draftPrompt: [queued.text, t.draftPrompt].filter((p) => p.trim() !== '').join('\n\n'),
                  draftAttachments: [...(copyAttachments(queued.attachments) ?? []), ...t.draftAttachments],
                  selectedAgent: normalizeSelectedAgent(queued.selectedAgent) ?? t.selectedAgent,
                }
              : t,
          ),
        };
      });
      kit.saveAfterDraftDelay();
      return true;
    },

    runAutoCompact(tabId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === tabId);
      const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
      const session = s.chatSessions[tabId];
      if (!tab || !workspace || !session) return;
      const cli = resolveCli(tab.selectedCli, workspace.activeAgent);
      const result = compactSession(session, tabId, cli);
      if (!result) return;
      const now = nowIso();
      const next: ChatSessionRecord = {
        ...applyMessages(session, { type: 'compact', messages: result.messages }, now),
        compactedSummaries: result.compactedSummaries,
        lastCompactedAt: result.compacted ? now : (session.lastCompactedAt ?? now),
      };
      set((st) => {
        const terminalTabs = st.terminalTabs.map((t) => {
          const boundary = t.id === tabId ? t.contextBoundariesByCli[cli] : undefined;
          if (!boundary) return t;
          return {
            ...t,
            contextBoundariesByCli: {
              ...t.contextBoundariesByCli,
              [cli]: {
                ...boundary,
                lastCompactedSummaryVersion: highestSummaryVersion(next),
                workingMemorySnapshot: workingMemoryOf(next.messages),
              },
            },
          };
        });
        return { terminalTabs, chatSessions: { ...st.chatSessions, [tabId]: next } };
      });
      kit.saveNow();
    },
  };
}
