// Run inside the page Quarrow serves: a reply streamed into one stored message the way the page
// stores it (its chunk merge, its saves, its bridge over the page's own socket), each update
// timed from the chunk to the store's answer. `whole` sends every update whole, as before.

import { desktopBridge } from '../../src/lib/bridge/desktop';
import { reduceMessages } from '../../src/lib/store/chat/messages';
import { createStreamSaves } from '../../src/lib/store/chat/streamSaves';
import type { ChatMessage } from '../../src/lib/store/records';

interface Run {
  terminalTabId: string;
  messageId: string;
  chunks: string[];
  whole: boolean;
}

async function stream({ terminalTabId, messageId, chunks, whole }: Run) {
  const saves = createStreamSaves(desktopBridge);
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
    await (whole ? desktopBridge.updateChatMessageStream(progress) : saves.save(progress)());
    const saved = performance.now();
    mergeMs.push(merged - started);
    saveMs.push(saved - merged);
  }
  return { mergeMs, saveMs };
}

(window as unknown as { __streamBench: typeof stream }).__streamBench = stream;
