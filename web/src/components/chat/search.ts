// Search in a conversation: the pattern of a query and the text each message view draws, so matches
// are counted without mounting the rows.

import type { ChatMessageBlock } from '../../lib/bridge/types';
import { blockText as fieldText } from '../../lib/chat/blocks';
import type { ChatMessage } from '../../lib/store/records';
import { fileChangeLabel, goalStrip, PLAN_KINDS, groupBlocks } from './blockFormat';
import { assistantText } from './MessageViews';
import { userShownText } from './UserMessageBubble';
import { timelineGroup } from './planGroups';

export interface SearchOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
}

/** The query's pattern; null for no query, "invalid" when it does not compile. */
export function searchPattern(query: string, options: SearchOptions): RegExp | null | 'invalid' {
  const trimmed = query.trim();
  if (!trimmed) return null;
  let source = options.regex ? trimmed : trimmed.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  if (options.wholeWord) source = `\\b(?:${source})\\b`;
  try {
    return new RegExp(source, options.caseSensitive ? 'g' : 'gi');
  } catch {
    return 'invalid';
  }
}

export function countMatches(text: string, pattern: RegExp): number {
  let count = 0;
  pattern.lastIndex = 0;
  for (const match of text.matchAll(pattern)) if (match[0] !== '') count += 1;
  return count;
}

const s = fieldText;

// Markdown syntax the renderer does not draw as text.
function markdownText(text: string): string {
  return text
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^\s{0,3}(?:#{1,6}|>|[-*+]|\d+\.)\s+/gm, '')
    .replace(/```[^\n]*\n?/g, '')
    .replace(/[*_~`]+/g, '');
}

function blockText(block: ChatMessageBlock, streaming: boolean): string {
  switch (block.kind) {
    case 'text':
      return markdownText(s(block, 'text'));
    case 'reasoning':
      return s(block, 'text');
    case 'command':
      return [s(block, 'label'), s(block, 'cwd'), s(block, 'command'), s(block, 'output')].join('\n');
    case 'fileChange':
      return [fileChangeLabel(block).label, s(block, 'path'), s(block, 'movePath')].join('\n');
    case 'tool':
      return [s(block, 'tool'), s(block, 'source'), s(block, 'summary')].join('\n');
    case 'subagent':
      return [s(block, 'label'), s(block, 'description')].join('\n');
    case 'approvalRequest':
      return [s(block, 'title') || s(block, 'toolName'), s(block, 'summary'), s(block, 'description')].join(
        '\n',
      );
    case 'autoRoute':
      return [s(block, 'title'), s(block, 'reason'), s(block, 'modeHint')].join('\n');
    case 'status':
      return [s(block, 'level'), s(block, 'text')].join('\n');
    case 'codexGoal':
      return goalStrip(block, streaming).message;
    default:
      return '';
  }
}

/** The text the assistant view draws in its searchable card. */
export function assistantSearchText(message: ChatMessage): string {
  const blocks = message.blocks ?? [];
  const { text, format, parsed } = assistantText(message);
  if (blocks.length === 0) {
    if (message.isStreaming) return text;
    return parsed.blocks
      .map((b) =>
        'text' in b ? (b.kind === 'text' && b.format === 'markdown' ? markdownText(b.text) : b.text) : '',
      )
      .join('\n');
  }
  const parts = groupBlocks(blocks).map((item) =>
    item.kind === 'timeline'
      ? timelineGroup(item.blocks, message.isStreaming)
          .steps.map((step) => `${step.title}\n${step.summary ?? ''}`)
          .join('\n')
      : blockText(item.block, message.isStreaming),
  );
  if (!blocks.some((b) => b.kind === 'text') && !blocks.every((b) => PLAN_KINDS.has(b.kind)))
    parts.push(format === 'markdown' ? markdownText(text) : text);
  return parts.join('\n');
}

/** The searchable text of a message as its view draws it; system notes are not searched. */
export function searchableText(message: ChatMessage): string {
  if (message.role === 'user') return userShownText(message);
  if (message.role === 'assistant') return assistantSearchText(message);
  return '';
}

// A message changes by being replaced, so its text is worked out once per message object.
const textOfMessage = new WeakMap<ChatMessage, string>();

export function cachedSearchableText(message: ChatMessage): string {
  let text = textOfMessage.get(message);
  if (text === undefined) {
    text = searchableText(message);
    textOfMessage.set(message, text);
  }
  return text;
}
