// Prompt templates invoked as "/prompts:{name} args" and expanded before the message is sent.
import type { CustomPromptTemplate } from '../bridge/types';

export const PROMPTS_PREFIX = 'prompts';

const NAMED = /(\$?)\$([A-Z][A-Z0-9_]*)/g;
const POSITIONAL = /\$ARGUMENTS|\$[1-9]/;

export function visibleTemplates(
  templates: readonly CustomPromptTemplate[],
  workspaceId: string | null | undefined,
): CustomPromptTemplate[] {
  return templates.filter(
    (t) => t.scope === 'global' || (workspaceId != null && t.workspaceId === workspaceId),
  );
}

/** Named variables in order of first appearance, each once; "$$NAME" and "$ARGUMENTS" are not. */
export function namedVariables(content: string): string[] {
  const names: string[] = [];
  for (const m of content.matchAll(NAMED)) {
    if (m[1] || m[2] === 'ARGUMENTS' || names.includes(m[2])) continue;
    names.push(m[2]);
  }
  return names;
}

const usesPositional = (content: string) => POSITIONAL.test(content);

export function argumentHint(t: CustomPromptTemplate): string | null {
  const hint = t.argumentHint?.trim();
  if (hint) return hint;
  const names = namedVariables(t.content);
  if (names.length > 0) return names.map((n) => `${n}=""`).join(' ');
  return usesPositional(t.content) ? '[args]' : null;
}

/** The text a picker inserts, with the caret between the first variable's quotes. */
export function insertionText(t: CustomPromptTemplate): { text: string; caret: number | null } {
  const head = `/${PROMPTS_PREFIX}:${t.name}`;
  const names = namedVariables(t.content);
  if (names.length === 0) return { text: head, caret: null };
  const text = head + names.map((n) => ` ${n}=""`).join('');
  return { text, caret: head.length + names[0].length + 3 };
}

const plainQuotes = (s: string) => s.replace(/[\u201C\u201D]/g, '"').replace(/[\u2018\u2019]/g, "'");

/** Splits like a shell line after making typographic quotes plain. */
export function splitArguments(input: string): string[] {
  const text = plainQuotes(input);
  const words: string[] = [];
  let word = '';
  let inWord = false;
  let single = false;
  let double = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '\\' && !single && i + 1 < text.length) {
      word += text[++i];
      inWord = true;
    } else if (c === "'" && !double) {
      single = !single;
      inWord = true;
    } else if (c === '"' && !single) {
      double = !double;
      inWord = true;
    } else if (/\s/.test(c) && !single && !double) {
      if (inWord && word !== '') words.push(word);
      word = '';
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (word !== '') words.push(word);
  return words;
}

export type Expansion =
  { kind: 'none' } | { kind: 'error'; message: string } | { kind: 'text'; text: string };

function expandNamed(t: CustomPromptTemplate, command: string, rest: string, names: string[]): Expansion {
  const values = new Map<string, string>();
  if (rest.trim() !== '') {
    for (const word of splitArguments(rest)) {
      const eq = word.indexOf('=');
      if (eq < 0)
        return {
          kind: 'error',
          message: `Could not parse ${command}: expected key=value but found '${word}'.`,
        };
      if (eq === 0)
        return {
          kind: 'error',
          message: `Could not parse ${command}: expected a name before '=' in '${word}'.`,
        };
      values.set(word.slice(0, eq), word.slice(eq + 1));
    }
  }
  const missing = names.filter((n) => !values.has(n));
  if (missing.length > 0)
    return { kind: 'error', message: `Missing required args for ${command}: ${missing.join(', ')}.` };
  const text = t.content.replace(NAMED, (whole, escaped: string, name: string) =>
    escaped || !values.has(name) ? whole : values.get(name)!,
  );
  return { kind: 'text', text };
}

function expandPositional(t: CustomPromptTemplate, rest: string): string {
  const args = splitArguments(rest);
  const content = plainQuotes(t.content);
  return content.replace(/\$\$|\$ARGUMENTS|\$[1-9]/g, (m) => {
    if (m === '$$') return '$$';
    if (m === '$ARGUMENTS') return args.join(' ');
    return args[Number(m[1]) - 1] ?? '';
  });
}

/** Expands a trimmed typed line against the visible templates. */
export function expandTemplate(line: string, templates: readonly CustomPromptTemplate[]): Expansion {
  if (!line.startsWith('/')) return { kind: 'none' };
  const match = /^\/(\S*)\s*([\s\S]*)$/.exec(line);
  const name = match?.[1] ?? '';
  const rest = match?.[2] ?? '';
  const prefix = `${PROMPTS_PREFIX}:`;
  if (!name.startsWith(prefix) || name.length === prefix.length) return { kind: 'none' };
  const template = templates.find((t) => t.name === name.slice(prefix.length));
  if (!template) return { kind: 'none' };
  const command = `/${name}`;
  const names = namedVariables(template.content);
  if (names.length > 0) return expandNamed(template, command, rest, names);
  return { kind: 'text', text: expandPositional(template, rest) };
}
