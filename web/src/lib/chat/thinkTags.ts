// A model's reply split at its <think> tags into the reasoning and the text around it.

import type { BlockOf } from './blocks';
import { classifyCliText, normalizeCliText } from './cliText';

export type ThinkTagBlock = BlockOf<'text' | 'reasoning'>;

/** Splits a reply at its think tags; an unclosed tag makes the rest reasoning. */
export function splitReasoning(raw: string): { content: string; raw: string; blocks: ThinkTagBlock[] } {
  const text = normalizeCliText(raw);
  const blocks: ThinkTagBlock[] = [];
  const outside: string[] = [];
  const push = (part: string, reasoning: boolean) => {
    const trimmed = part.trim();
    if (!reasoning) outside.push(part);
    if (!trimmed) return;
    blocks.push(
      reasoning
        ? { kind: 'reasoning', text: trimmed }
        : { kind: 'text', text: trimmed, format: classifyCliText(trimmed) },
    );
  };
  let rest = text;
  for (;;) {
    const open = rest.indexOf('<think>');
    if (open < 0) {
      push(rest, false);
      break;
    }
    push(rest.slice(0, open), false);
    const after = rest.slice(open + '<think>'.length);
    const close = after.indexOf('</think>');
    if (close < 0) {
      push(after, true);
      break;
    }
    push(after.slice(0, close), true);
    rest = after.slice(close + '</think>'.length);
  }
  return { content: normalizeCliText(outside.join('')).trim(), raw: text, blocks };
}
