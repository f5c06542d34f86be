// What a hand-over to another CLI states: the last prompt, the last answer, the files named.

import { summaryCut } from '../../chat/cliText';
import type { ChatMessage } from '../records';
import { blocksOf, nonZeroExit, stringField } from './compaction';
import { textOf } from './recentTurns';

export interface HandoverFacts {
  latestUserPrompt: string | null;
  latestAssistantSummary: string | null;
  relevantFiles: string[];
}

export function handoverFactsOf(messages: ChatMessage[]): HandoverFacts {
  let latestUserPrompt: string | null = null;
  let latestAssistantSummary: string | null = null;
  let relevantFiles: string[] = [];
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i];
    if (m.role !== 'assistant' || m.isStreaming || nonZeroExit(m.exitCode)) continue;
    latestAssistantSummary = summaryCut(textOf(m), 420);
    relevantFiles = blocksOf(m)
      .filter((b) => b.kind === 'fileChange')
      .map((b) => stringField(b, 'path'))
      .filter((p): p is string => p !== null);
    const user = messages
      .slice(0, i)
      .reverse()
      .find((u) => u.role === 'user');
    if (user) latestUserPrompt = textOf(user);
    break;
  }
  if (latestUserPrompt === null) {
    const newestUser = [...messages].reverse().find((m) => m.role === 'user');
    latestUserPrompt = newestUser ? textOf(newestUser) : null;
  }
  return { latestUserPrompt, latestAssistantSummary, relevantFiles };
}
