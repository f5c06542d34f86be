// The working memory a hand-over carries: the files, commands and checks a conversation touched.

import type { PersistedWorkingMemorySnapshot } from '../../bridge/types';
import { cutAtCodePoint } from '../../chat/cliText';
import type { ChatMessage } from '../records';
import { nowIso } from '../records';

const BUILD_WORD = /\b(?:build|compile|test|check|lint)\b/i;

export function workingMemoryOf(messages: ChatMessage[]): PersistedWorkingMemorySnapshot {
  const recent = messages.slice(-120);
  const clis: string[] = [];
  const files: string[] = [];
  const commands: string[] = [];
  const errors: string[] = [];
  let buildStatus: PersistedWorkingMemorySnapshot['buildStatus'] = 'unknown';
  for (const m of recent) {
    if (m.cliId && !clis.includes(m.cliId)) clis.push(m.cliId);
    for (const block of m.blocks ?? []) {
      if (block.kind === 'fileChange' && typeof block.path === 'string' && !files.includes(block.path)) {
        files.push(block.path);
      } else if (block.kind === 'command' && typeof block.command === 'string') {
        commands.push(block.command);
        const exit = block.exitCode;
        if (typeof exit === 'number' && exit !== 0) errors.push(`${block.command}: exit ${exit}`);
        if (BUILD_WORD.test(block.command) && typeof exit === 'number') {
          buildStatus = exit === 0 ? 'passing' : 'failing';
        }
      } else if (block.kind === 'status' && block.level === 'error' && typeof block.text === 'string') {
        errors.push(cutAtCodePoint(block.text, 200));
      }
    }
  }
  return {
    modifiedFiles: files.slice(-30),
    activeErrors: errors.slice(-8),
    recentCommands: commands.slice(-10),
    buildStatus,
    keyDecisions: [],
    contributingClis: clis,
    updatedAt: nowIso(),
  };
}
