// A streaming reply's progress as the store keeps it. The first save of a reply carries its whole
// text; every later one only what changed since the text the store took last, so a save costs the
// same late in a long reply as early. A save still waiting behind a newer one of the same reply is
// dropped: the newer one carries all of it.

import type { ChatMessageBlock, ContentFormat } from '../../bridge/types';
import type { PageBridge } from '../../bridge';

export interface StreamProgress {
  terminalTabId: string;
  messageId: string;
  rawContent: string;
  content: string;
  contentFormat: ContentFormat | null;
  blocks: ChatMessageBlock[] | null;
  updatedAt: string;
}

interface Stored {
  raw: string;
  content: string;
  blocks: ChatMessageBlock[] | null;
}

// Replies that stream at the same time are few (one per tab); what is kept of older ones goes.
const KEPT_REPLIES = 16;
// The store's answer when it holds less of the text than a save keeps: another page saved the
// reply meanwhile. The save then goes whole.
const NOT_AS_STORED = 'send the whole text';

/** UTF-16 units that `next` shares with the start of `before`, never half a surrogate pair. */
export function sharedStart(before: string, next: string): number {
  if (next.startsWith(before)) return before.length;
  const limit = Math.min(before.length, next.length);
  let at = 0;
  while (at < limit && before.charCodeAt(at) === next.charCodeAt(at)) at += 1;
  const last = at > 0 ? next.charCodeAt(at - 1) : 0;
  return last >= 0xd800 && last <= 0xdbff ? at - 1 : at;
}

export function createStreamSaves(
  bridge: Pick<PageBridge, 'updateChatMessageStream' | 'appendChatMessageStream'>,
) {
  const stored = new Map<string, Stored>();
  const newest = new Map<string, StreamProgress>();
  const keyOf = (p: Pick<StreamProgress, 'terminalTabId' | 'messageId'>) =>
    `${p.terminalTabId}\n${p.messageId}`;

  const write = async (progress: StreamProgress, key: string) => {
    const before = stored.get(key);
    // Until the store answers, what it holds is unknown: a failure leaves the next save whole.
    stored.delete(key);
    const whole = () => bridge.updateChatMessageStream({ ...progress });
    if (!before) {
      await whole();
    } else {
      const rawFrom = sharedStart(before.raw, progress.rawContent);
      const contentFrom = sharedStart(before.content, progress.content);
      const keepBlocks = before.blocks === progress.blocks;
      const append = bridge.appendChatMessageStream({
        terminalTabId: progress.terminalTabId,
        messageId: progress.messageId,
        rawFrom,
        rawAppend: progress.rawContent.slice(rawFrom),
        contentFrom,
        contentAppend: progress.content.slice(contentFrom),
        contentFormat: progress.contentFormat,
        keepBlocks,
        blocks: keepBlocks ? null : progress.blocks,
        updatedAt: progress.updatedAt,
      });
      await append.catch((e: unknown) => {
        if (!String(e instanceof Error ? e.message : e).includes(NOT_AS_STORED)) throw e;
        return whole();
      });
    }
    stored.set(key, { raw: progress.rawContent, content: progress.content, blocks: progress.blocks });
    while (stored.size > KEPT_REPLIES) stored.delete(stored.keys().next().value as string);
  };

  return {
    /** The queue's task that saves `progress`, or nothing when a newer save of the reply came first. */
    save(progress: StreamProgress): () => Promise<void> {
      const key = keyOf(progress);
      newest.set(key, progress);
      return async () => {
        if (newest.get(key) !== progress) return;
        newest.delete(key);
        await write(progress, key);
      };
    },
    /** The reply is settled: its next save, if any, is whole again. Queued after its last save. */
    forget(terminalTabId: string, messageId: string): () => Promise<void> {
      return async () => {
        stored.delete(keyOf({ terminalTabId, messageId }));
      };
    },
  };
}
