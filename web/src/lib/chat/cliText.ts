// Text services over raw CLI output: normalising, classifying, the one-line summary cut, and
// splitting block-less output into display blocks.

import type { ContentFormat } from '../bridge/types';

export type TextFormat = ContentFormat;

export type ParsedOutputBlock =
  | { kind: 'text'; text: string; format: 'markdown' | 'plain' }
  | { kind: 'log'; text: string }
  | { kind: 'command'; label: string; command: string; raw: string }
  | {
      kind: 'edit';
      verb: string;
      path: string;
      additions: number | null;
      deletions: number | null;
      raw: string;
    }
  | { kind: 'status'; level: 'warning' | 'error'; text: string };

// eslint-disable-next-line no-control-regex
const ESCAPE = /\u001b(?:[@-Z\\-_]|\[[0-?]*[ -/]*[@-~])/g;
const MARKDOWN_SIGNAL = /(?:^|\n)(?:#{1,6}\s|>\s|[-*+]\s|\d+\.\s|```|\|.+\|)/;
const LOG_LINE =
  /^\s*(?:\$|>|PS\s+[A-Za-z]:\\|[A-Za-z]:\\.*>|error:|warning:|usage:|for more information, try|diff --git|@@|---\s|\+\+\+\s|caused by:|thread '|stack trace:|at\s.+:\d+|[├└│])/i;
const COMMAND_LINE = /^Ran\s+(.*)$/;
const EDIT_LINE = /^(Edited|Created|Deleted|Moved|Renamed|Read|Viewed)\s+(.+?)(?:\s+\(\+(\d+)\s+-(\d+)\))?$/i;
const STATUS_LINE =
  /^(?:error:|warning:|usage:|for more information, try|tip:|caused by:|thread '|stack trace:)/i;
const TREE_CONTINUATION = /^\s*[│├└]/;
const TREE_GLYPH_PREFIX = /^\s*[│├└]\s?/;
const STATUS_JOINER = /^(?:tip:|usage:|for more information, try)/i;
const INDENTED = /^\s{2,}\S/;
const WIDE_SPACING = /\s{2,}\S/;

export function normalizeCliText(text: string): string {
  return text.replace(/\r\n?/g, '\n').replace(ESCAPE, '').replaceAll('\u0000', '').trimEnd();
}

/**
 * The first `limit` UTF-16 units of the text, one fewer where the cut would split a surrogate pair:
 * a lone surrogate is no text the native side can read.
 */
export function cutAtCodePoint(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let end = Math.max(0, limit);
  const last = text.charCodeAt(end - 1);
  if (end > 0 && last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

export function summaryCut(text: string, limit = 420): string {
  const flat = normalizeCliText(text).replace(/\s+/g, ' ').trim();
  if (flat.length <= limit) return flat;
  return `${cutAtCodePoint(flat, limit).trimEnd()}...`;
}

function isLogLine(line: string): boolean {
  return LOG_LINE.test(line);
}

export function classifyCliText(text: string): TextFormat {
  const normalized = normalizeCliText(text).trim();
  if (!normalized) return 'plain';
  if (MARKDOWN_SIGNAL.test(normalized)) return 'markdown';
  const lines = normalized
    .split('\n')
    .map((line) => line.trimEnd())
    .filter((line) => line.trim() !== '');
  if (lines.length === 0) return 'plain';
  const logLines = lines.filter(isLogLine).length;
  const wide = lines.filter((line) => line.length > 88 || WIDE_SPACING.test(line)).length;
  const n = lines.length;
  return n >= 5 && (logLines / n >= 0.28 || wide / n >= 0.55) ? 'log' : 'plain';
}

function proseBlock(text: string): ParsedOutputBlock | null {
  const normalized = normalizeCliText(text).trim();
  if (!normalized) return null;
  const format = classifyCliText(normalized);
  return format === 'log' ? { kind: 'log', text: normalized } : { kind: 'text', text: normalized, format };
}

function isSpecial(line: string): boolean {
  return COMMAND_LINE.test(line) || EDIT_LINE.test(line) || STATUS_LINE.test(line);
}

const JOIN_WITHOUT_SPACE = ['\\', '/', "'", '"', ':', '(', '[', '{'];

export function splitCliOutput(text: string): { blocks: ParsedOutputBlock[]; hasSpecialBlocks: boolean } {
  const lines = normalizeCliText(text).split('\n');
  const blocks: ParsedOutputBlock[] = [];
  let buffer: string[] = [];
  let special = false;
  const flush = () => {
    if (buffer.length === 0) return;
    const block = proseBlock(buffer.join('\n'));
    buffer = [];
    if (block) blocks.push(block);
  };

  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if (line.trim() === '') {
      flush();
      continue;
    }
    const command = COMMAND_LINE.exec(line);
    if (command) {
      flush();
      let commandText = command[1].trimEnd();
      const raw = [line];
      while (i + 1 < lines.length && TREE_CONTINUATION.test(lines[i + 1])) {
        i += 1;
        raw.push(lines[i]);
        const piece = lines[i].replace(TREE_GLYPH_PREFIX, '').trim();
        const glue = JOIN_WITHOUT_SPACE.some((end) => commandText.endsWith(end)) ? '' : ' ';
        commandText = commandText ? `${commandText}${glue}${piece}` : piece;
      }
      const label = commandText.split(/\s+/).find((word) => word !== '') ?? 'command';
      blocks.push({ kind: 'command', label, command: commandText, raw: raw.join('\n') });
      special = true;
      continue;
    }
    const edit = EDIT_LINE.exec(line);
    if (edit) {
      flush();
      blocks.push({
        kind: 'edit',
        verb: edit[1],
        path: edit[2],
        additions: edit[3] === undefined ? null : Number(edit[3]),
        deletions: edit[4] === undefined ? null : Number(edit[4]),
        raw: line,
      });
      special = true;
      continue;
    }
    if (STATUS_LINE.test(line)) {
      flush();
      let level: 'warning' | 'error' = /^warning:/i.test(line) ? 'warning' : 'error';
      const collected = [line];
      while (i + 1 < lines.length) {
        const next = lines[i + 1];
        if (next.trim() === '' || COMMAND_LINE.test(next) || EDIT_LINE.test(next)) break;
        const joins =
          STATUS_LINE.test(next) ||
          TREE_CONTINUATION.test(next) ||
          INDENTED.test(next) ||
          STATUS_JOINER.test(next);
        if (!joins) break;
        if (/^warning:/i.test(next)) level = 'warning';
        collected.push(next);
        i += 1;
      }
      blocks.push({ kind: 'status', level, text: collected.join('\n') });
      special = true;
      continue;
    }
    const last = blocks[blocks.length - 1];
    if (TREE_CONTINUATION.test(line) && last?.kind === 'log') {
      last.text = `${last.text}\n${line}`;
      continue;
    }
    if (isLogLine(line) && !MARKDOWN_SIGNAL.test(line)) {
      flush();
      const collected = [line];
      while (i + 1 < lines.length) {
        const next = lines[i + 1];
        if (next.trim() === '' || isSpecial(next)) break;
        if (!isLogLine(next) && !TREE_CONTINUATION.test(next)) break;
        collected.push(next);
        i += 1;
      }
      blocks.push({ kind: 'log', text: collected.join('\n') });
      special = true;
      continue;
    }
    buffer.push(line);
  }
  flush();
  if (blocks.length === 0 && text.trim() !== '') {
    const block = proseBlock(text);
    if (block) blocks.push(block);
  }
  return { blocks, hasSpecialBlocks: special };
}
