// The fallback's canned CLI replies and how a reply is cut into the pieces a stream brings.

import { isCliId, type CliId } from '../clis';

// Each CLI's canned reply; a CLI without one answers as Codex does.
const CANNED_REPLIES: Partial<Record<CliId, (prompt: string) => string[]>> = {
  claude: (prompt) => [
    '## Architecture review',
    '',
    'The workspace boundaries hold; the next change should keep the store and the views apart.',
    '',
    '### Next move',
    '',
    '1. Name the module that owns the change.',
    '2. Keep its public surface small.',
    '3. Add a test at that boundary.',
    '',
    `> Prompt summary: ${prompt}`,
  ],
  gemini: (prompt) => [
    '## UI direction',
    '',
    'Tighten the hierarchy and give the primary action more room.',
    '',
    '```text',
    `Prompt summary: ${prompt}`,
    '```',
  ],
};

function codexReply(prompt: string): string[] {
  return [
    '## Execution summary',
    '',
    'The primary workflow completed successfully.',
    '',
    '### Command',
    '',
    '```powershell',
    `codex exec "${prompt}"`,
    '```',
    '',
    '### Result',
    '',
    '- The change was applied.',
    '- The checks passed.',
    '- Nothing else needs attention.',
  ];
}

export function cannedReply(agentId: string, prompt: string): string {
  const reply = isCliId(agentId) ? CANNED_REPLIES[agentId] : undefined;
  return (reply ?? codexReply)(prompt).join('\n');
}

/** Pieces of at most `max` characters that end at whitespace, the whitespace kept with its piece. */
export function streamPieces(text: string, max = 42): string[] {
  const pieces: string[] = [];
  let rest = text;
  while (rest.length > max) {
    const window = rest.slice(0, max);
    const cut = Math.max(window.lastIndexOf(' '), window.lastIndexOf('\n'), window.lastIndexOf('\t'));
    const end = cut >= 0 ? cut + 1 : max;
    pieces.push(rest.slice(0, end));
    rest = rest.slice(end);
  }
  if (rest) pieces.push(rest);
  return pieces;
}
