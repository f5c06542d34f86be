// Deleting a message from a conversation: a user's message goes with its reply (what follows it up
// to the next message of the user), the page stops showing them at once, and they stay in the
// stored conversation until the offer to undo ends; an undo puts them back where they were.

import type { ChatMessage, ChatSessionRecord } from '../records';
import { nowIso } from '../records';
import { without, type StoreKit } from '../storeKit';
import { withTabSubagents } from './chatContext';

/** The message and, for a user's message, its reply: the run after it up to the next user message. */
export function messageWithReply(messages: readonly ChatMessage[], messageId: string): ChatMessage[] {
  const at = messages.findIndex((m) => m.id === messageId);
  if (at < 0) return [];
  if (messages[at].role !== 'user') return [messages[at]];
  let end = at + 1;
  while (end < messages.length && messages[end].role !== 'user') end++;
  return messages.slice(at, end);
}

/** `block` back after the message it followed (first when that one is gone too). */
export function putBack(
  messages: readonly ChatMessage[],
  block: readonly ChatMessage[],
  afterId: string | null,
) {
  const present = new Set(messages.map((m) => m.id));
  const missing = block.filter((m) => !present.has(m.id));
  const at = afterId === null ? 0 : messages.findIndex((m) => m.id === afterId) + 1;
  return [...messages.slice(0, at), ...missing, ...messages.slice(at)];
}

export function createMessageDeletes(kit: StoreKit) {
  const { bridge, get, set } = kit;

  const show = (
    tabId: string,
    session: ChatSessionRecord,
    messages: ChatMessage[],
    messageId: string | null,
  ) =>
    set((s) => ({
      chatSessions: { ...s.chatSessions, [tabId]: { ...session, messages, updatedAt: nowIso() } },
      livePlanByTab:
        messageId !== null && s.livePlanByTab[tabId]?.messageId === messageId
          ? without(s.livePlanByTab, tabId)
          : s.livePlanByTab,
      tabSubagentsByTab: withTabSubagents(s.tabSubagentsByTab, tabId, messages),
    }));

  /** Hides the message (and its reply) and offers it back; false when there is nothing to hide. */
  return (tabId: string, messageId: string): boolean => {
    const session = get().chatSessions[tabId];
    if (!session) return false;
    const block = messageWithReply(session.messages, messageId);
    if (block.length === 0 || block.some((m) => m.isStreaming)) return false;
    const at = session.messages.indexOf(block[0]);
    const afterId = at > 0 ? session.messages[at - 1].id : null;
    const ids = new Set(block.map((m) => m.id));
    show(
      tabId,
      session,
      session.messages.filter((m) => !ids.has(m.id)),
      messageId,
    );
    kit.saveNow();
    get().offerUndo({
      title: block.length > 1 ? '已删除这条消息及其回复' : '已删除这条消息',
      message: '在这个提示消失之前，它们仍留在对话记录里；提示消失或这个页面关闭、刷新时才从记录中删除。',
      undo: async () => {
        const now = get().chatSessions[tabId];
        if (!now) return '这个标签页已关闭，消息无法放回。';
        show(tabId, now, putBack(now.messages, block, afterId), null);
        kit.saveNow();
        return null;
      },
      settle: () => {
        for (const id of ids)
          kit.enqueue(() => bridge.deleteChatMessage({ terminalTabId: tabId, messageId: id }));
      },
    });
    return true;
  };
}
