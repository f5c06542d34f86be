// The page's rules for a reply's end, held to the table the native side's turn recorder is held to
// too (app/tests/chat/fixtures/reply-texts.json): a reply the native side records reads as the page
// would have saved it. A rule changed here fails this test until the table and the native side
// follow.

import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { classifyCliText, normalizeCliText } from '../../chat/cliText';
import type { ChatMessage } from '../records';
import { workingMemoryOf } from './chatContext';
import { extractInlineImages } from './chatTurnText';
import { reduceMessages, type FinalizedReply } from './messages';

interface Table {
  texts: { text: string; normalized: string; format: string }[];
  images: { text: string; cleaned: string; images: unknown[] }[];
  finished: { name: string; target: ChatMessage; reply: FinalizedReply; message: ChatMessage }[];
  workingMemory: { name: string; messages: ChatMessage[]; memory: Record<string, unknown> }[];
}

const table = JSON.parse(
  readFileSync(new URL('../../../../../app/tests/chat/fixtures/reply-texts.json', import.meta.url), 'utf8'),
) as Table;

describe('a reply end as both sides record it', () => {
  it.each(table.texts)('normalises and classifies %j', ({ text, normalized, format }) => {
    expect([normalizeCliText(text), classifyCliText(text)]).toEqual([normalized, format]);
  });

  it.each(table.images)('takes the inline images out of %j', ({ text, cleaned, images }) => {
    expect(extractInlineImages(text)).toEqual({ text: cleaned, images });
  });

  it.each(table.finished)('finishes a reply: $name', ({ target, reply, message }) => {
    expect(reduceMessages([target], { type: 'finalize', index: 0, reply })[0]).toEqual(message);
  });

  it.each(table.workingMemory)('keeps the working memory: $name', ({ messages, memory }) => {
    const { updatedAt, ...rest } = workingMemoryOf(messages);
    expect(typeof updatedAt).toBe('string');
    expect(rest).toEqual(memory);
  });
});
