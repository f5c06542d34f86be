// Run inside the page Quarrow serves: a reply streamed into one stored message through the store's
// stream commands over the page's own socket (the page merges the chunks; the store takes each
// update as what changed since the text it holds), each update timed from the chunk to the
// store's answer. `whole` sends every update whole. The page itself no longer saves a reply: the
// native side that runs a turn does, through the same commands' store functions.

import { desktopBridge } from '../../src/lib/bridge/desktop';
import { reduceMessages } from '../../src/lib/store/chat/messages';
import type { ChatMessage } from '../../src/lib/store/records';

interface Run {
  terminalTabId: string;
  messageId: string;
  chunks: string[];
  whole: boolean;
}

async function stream({ terminalTabId, messageId, chunks, whole }: Run) {
  let stored: { raw: string; content: string } | null = null;
  let messages: ChatMessage[] = [
    {
      id: messageId,
      role: 'assistant',
      cliId: 'codex',
      timestamp: new Date().toISOString(),
      content: '',
      rawContent: '',
      transportKind: null,
      blocks: null,
      isStreaming: true,
      durationMs: null,
      exitCode: null,
    },
  ];
  const mergeMs: number[] = [];
  const saveMs: number[] = [];
  for (const chunk of chunks) {
    const started = performance.now();
    messages = reduceMessages(messages, {
      type: 'streamChunk',
      index: 0,
      chunk,
      blocks: null,
      replacesText: false,
    });
    const m = messages[0];
    const progress = {
      terminalTabId,
      messageId,
      rawContent: m.rawContent ?? m.content,
      content: m.content,
      contentFormat: m.contentFormat ?? null,
      blocks: m.blocks ?? null,
      updatedAt: new Date().toISOString(),
    };
    const merged = performance.now();
    if (whole || !stored) {
      await desktopBridge.updateChatMessageStream(progress);
    } else {
      // The texts only grow here: what changed is what follows the stored text.
      await desktopBridge.appendChatMessageStream({
        terminalTabId,
        messageId,
        rawFrom: stored.raw.length,
        rawAppend: progress.rawContent.slice(stored.raw.length),
        contentFrom: stored.content.length,
        contentAppend: progress.content.slice(stored.content.length),
        contentFormat: progress.contentFormat,
        keepBlocks: true,
        blocks: null,
        updatedAt: progress.updatedAt,
      });
    }
    stored = { raw: progress.rawContent, content: progress.content };
    const saved = performance.now();
    mergeMs.push(merged - started);
    saveMs.push(saved - merged);
  }
  return { mergeMs, saveMs };
}

(window as unknown as { __streamBench: typeof stream }).__streamBench = stream;
