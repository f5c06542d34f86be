// A streamed reply in the store: its chunks as they arrive, and its end, which settles the message,
// the tab, the next queued prompt and the completion notice. The native side that runs a turn
// stores its progress and its end itself, and its final event carries what it stored: the page
// takes that as it is and writes nothing of the reply. Only the browser fallback, which stores
// nothing of a turn, has its end settled here by the same rules and saved with the workbench.

import type {
  AgentTransportSession,
  ChatImageArtifact,
  ChatMessageBlock,
  RecordedTurnEnd,
} from '../../bridge/types';
import type { CompletionNotice } from '../notices/desktopNotices';
import type { PageState } from '../pageTypes';
import {
  makeRecordId,
  normalizeTransportSession,
  nowIso,
  resolveCli,
  type ChatMessage,
  type ChatSessionRecord,
  type TerminalTabRecord,
} from '../records';
import type { StoreKit } from '../storeKit';
import { computeSubagents, livePlanOfMessage, withTabSubagents, workingMemoryOf } from './chatContext';
import { extractInlineImages, type InlineImage } from './chatTurnText';
import type { FinalizedReply } from './messages';
import { applyMessages, findTargetIndex, highestSummaryVersion } from './sessions';
import type { ChatTurnActions, StreamEnd } from './state';
import { createOthersReplies } from './othersReplies';
import { USER_INTERRUPTED_TEXT } from './turnTexts';

function completionNoticeFor(
  s: PageState,
  tabId: string,
  messageId: string,
  end: StreamEnd,
): CompletionNotice | null {
  if (!s.settings?.notifyOnTerminalCompletion) return null;
  const tab = s.terminalTabs.find((t) => t.id === tabId);
  const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
  const session = s.chatSessions[tabId];
  if (!tab || !workspace || !session) return null;
  const index = findTargetIndex(session, messageId);
  const message = index >= 0 ? session.messages[index] : undefined;
  if (!message || message.role !== 'assistant') return null;
  const rootName = workspace.rootPath.split(/[/\\]/).filter(Boolean).pop() ?? workspace.rootPath;
  return {
    cliId: message.cliId || resolveCli(tab.selectedCli, workspace.activeAgent),
    workspaceName: workspace.name || rootName,
    tabTitle: tab.title,
    exitCode: end.exitCode,
    content: end.finalContent || message.rawContent || message.content,
    durationMs: end.durationMs,
  };
}

function interruptedNote(cliId: string | null): ChatMessage {
  return {
    id: makeRecordId('msg'),
    role: 'system',
    cliId,
    timestamp: nowIso(),
    content: USER_INTERRUPTED_TEXT,
    rawContent: USER_INTERRUPTED_TEXT,
    transportKind: null,
    blocks: null,
    isStreaming: false,
    durationMs: null,
    exitCode: 130,
  };
}

/** The tab once its reply ended: idle, its CLI's thread kept, and the context boundary moved up. */
function endedTab(
  t: TerminalTabRecord,
  message: ChatMessage,
  session: ChatSessionRecord,
  transportSession: AgentTransportSession | null,
  recorded: RecordedTurnEnd | null,
): TerminalTabRecord {
  const next: TerminalTabRecord = { ...t, status: 'idle' };
  if (transportSession) {
    next.transportSessions = {
      ...t.transportSessions,
      [transportSession.cliId]: normalizeTransportSession(transportSession.cliId, transportSession),
    };
  }
  if (recorded) {
    if (recorded.boundaryCli && recorded.boundary)
      next.contextBoundariesByCli = {
        ...t.contextBoundariesByCli,
        [recorded.boundaryCli]: recorded.boundary,
      };
    return next;
  }
  const boundaryCli = transportSession?.cliId || message.cliId;
  if (boundaryCli) {
    next.contextBoundariesByCli = {
      ...t.contextBoundariesByCli,
      [boundaryCli]: {
        lastSeenMessageId: message.id,
        lastSeenAt: session.updatedAt,
        lastCompactedSummaryVersion: highestSummaryVersion(session),
        workingMemorySnapshot: workingMemoryOf(session.messages),
      },
    };
  }
  return next;
}

/** The conversation with the reply at `index` as the native side stored it, and its note after it. */
function withRecordedEnd(
  session: ChatSessionRecord,
  index: number,
  recorded: RecordedTurnEnd,
): ChatSessionRecord {
  const messages = session.messages.map((m, i) => (i === index ? recorded.message : m));
  if (recorded.note) messages.push(recorded.note);
  return { ...session, messages, updatedAt: recorded.sessionUpdatedAt };
}

export function createStreamActions(
  kit: StoreKit,
): Pick<ChatTurnActions, 'appendStreamChunk' | 'finalizeStream'> {
  const { bridge, get, set } = kit;
  const joinOthersReply = createOthersReplies(kit);

  const addImageBlocks = (tabId: string, messageId: string, artifacts: ChatImageArtifact[]) => {
    let request: { messageId: string; blocks: ChatMessageBlock[] } | null = null;
    set((s) => {
      const session = s.chatSessions[tabId];
      if (!session || !session.messages.some((m) => m.id === messageId)) return {};
      const next = applyMessages(session, { type: 'addImages', messageId, artifacts }, nowIso());
      const chatSessions = { ...s.chatSessions, [tabId]: next };
      request = { messageId, blocks: next.messages.find((m) => m.id === messageId)?.blocks ?? [] };
      return { chatSessions, tabSubagentsByTab: computeSubagents(chatSessions) };
    });
    if (request) kit.saveNow();
  };

  const saveImages = (tabId: string, messageId: string, images: InlineImage[]) => {
    void Promise.all(
      images.map((image, i) =>
        bridge.saveGeneratedImageArtifact({
          terminalTabId: tabId,
          messageId,
          mediaType: image.mediaType,
          base64Data: image.base64Data,
          suggestedName: image.suggestedName,
          alt: image.alt,
          index: i + 1,
        }),
      ),
    ).then(
      (artifacts: ChatImageArtifact[]) => addImageBlocks(tabId, messageId, artifacts),
      () => {
        // A failed save leaves the reply without image blocks.
      },
    );
  };

  /** Settles the reply at `index` and the tab, as recorded or else by the page's rules. */
  const settle = (
    tabId: string,
    index: number,
    reply: FinalizedReply,
    end: StreamEnd,
    note: ChatMessage | null,
  ) => {
    set((s) => {
      let finalSession: ChatSessionRecord;
      if (end.recorded) {
        finalSession = withRecordedEnd(s.chatSessions[tabId], index, end.recorded);
      } else {
        let session = applyMessages(s.chatSessions[tabId], { type: 'finalize', index, reply });
        if (note) session = applyMessages(session, { type: 'append', messages: [note] });
        finalSession = { ...session, updatedAt: note ? note.timestamp : nowIso() };
      }
      const finalMessage = finalSession.messages[index];
      const terminalTabs = s.terminalTabs.map((t) =>
        t.id === tabId ? endedTab(t, finalMessage, finalSession, end.transportSession, end.recorded) : t,
      );
      const chatSessions = { ...s.chatSessions, [tabId]: finalSession };
      const livePlanByTab = { ...s.livePlanByTab };
      if (livePlanByTab[tabId]?.messageId === finalMessage.id) delete livePlanByTab[tabId];
      return {
        terminalTabs,
        chatSessions,
        livePlanByTab,
        tabSubagentsByTab: computeSubagents(chatSessions),
        busyAction: null,
      };
    });
  };

  return {
    appendStreamChunk(tabId, messageId, chunk, blocks, replacesText = false) {
      const session = get().chatSessions[tabId];
      if (!session) return;
      const index = findTargetIndex(session, messageId);
      if (index < 0) {
        joinOthersReply(tabId, messageId);
        return;
      }
      const nextSession = applyMessages(
        session,
        { type: 'streamChunk', index, chunk, blocks, replacesText },
        nowIso(),
      );
      const updated = nextSession.messages[index];
      set((s) => {
        const chatSessions = { ...s.chatSessions, [tabId]: nextSession };
        const patch: Partial<PageState> = {
          chatSessions,
          tabSubagentsByTab: withTabSubagents(s.tabSubagentsByTab, tabId, nextSession.messages),
        };
        if (blocks) {
          const livePlanByTab = { ...s.livePlanByTab };
          const plan = livePlanOfMessage(updated);
          if (plan) livePlanByTab[tabId] = plan;
          else if (livePlanByTab[tabId]?.messageId === updated.id) delete livePlanByTab[tabId];
          patch.livePlanByTab = livePlanByTab;
        }
        return patch;
      });
    },

    finalizeStream(tabId, messageId, end) {
      const { finalContent } = end;
      // The native side saved the images of a reply it recorded.
      const extracted =
        finalContent && !end.recorded
          ? extractInlineImages(finalContent)
          : { text: finalContent, images: [] };
      const finalText = extracted.images.length > 0 ? extracted.text : finalContent;
      const before = get();
      const notice = end.interruptedByUser ? null : completionNoticeFor(before, tabId, messageId, end);
      const session0 = before.chatSessions[tabId];
      const index = session0 ? findTargetIndex(session0, messageId) : -1;
      if (!session0 || index < 0) {
        // Another page's turn ended here: the store holds it whole.
        if (end.recorded) joinOthersReply(tabId, messageId);
        return;
      }
      const exact = session0.messages.find((m) => m.id === messageId);
      const note = end.interruptedByUser && !end.recorded ? interruptedNote(exact?.cliId ?? null) : null;
      const reply: FinalizedReply = {
        text: finalText ?? '',
        contentFormat: end.contentFormat,
        blocks: end.blocks,
        exitCode: end.exitCode,
        durationMs: end.durationMs,
        transportKind: end.transportKind,
        promptTokens: end.promptTokens,
        completionTokens: end.completionTokens,
        totalTokens: end.totalTokens,
        interruptedByUser: Boolean(end.interruptedByUser),
      };
      settle(tabId, index, reply, end, note);
      // What the native side recorded is stored already; the fallback keeps it with the workbench.
      if (!end.recorded) kit.saveNow();
      const finalId = get().chatSessions[tabId]?.messages[index]?.id ?? messageId;
      if (extracted.images.length > 0) saveImages(tabId, finalId, extracted.images);
      kit.watchStreams();
      get().runAutoCompact(tabId);
      const tab = get().terminalTabs.find((t) => t.id === tabId);
      if (tab) void get().refreshGitPanel(tab.workspaceId);
      if (notice) void kit.notifyTurnCompletion(notice).catch(() => false);
    },
  };
}
