// The in-app slash commands the prompt bar offers, in menu order.

import type { AcpCommand } from '../bridge/contract.gen';
import { CLI_IDS, cliRows, clisWith } from '../clis';

export interface SlashCommand {
  kind: string;
  slash: string;
  label: string;
  description: string;
  argsHint: string | null;
  execution: 'local' | 'native-chat' | 'flag-inject' | 'git-local';
  supportedClis: string[];
}

const ALL = [...CLI_IDS];

function entry(
  kind: string,
  label: string,
  description: string,
  execution: SlashCommand['execution'],
  supportedClis: string[],
  argsHint: string | null = null,
): SlashCommand {
  return { kind, slash: `/${kind}`, label, description, argsHint, execution, supportedClis };
}

export const SLASH_COMMANDS: SlashCommand[] = [
  entry('plan', 'Plan Mode', 'Toggle planning mode — CLI works in plan-only mode', 'local', ALL),
  entry(
    'goal',
    'Goal',
    'Set or view the current Codex goal workflow',
    'native-chat',
    clisWith('readsGoalCommand'),
    '[objective|pause|resume|clear]',
  ),
  entry('model', 'Select Model', 'Change the model for the active CLI', 'flag-inject', ALL, '<model-name>'),
  entry('compact', 'Compact Context', 'Trim older conversation turns to free context space', 'local', ALL),
  entry('clear', 'Clear History', 'Clear conversation history for all CLIs', 'local', ALL),
  entry('rewind', 'Rewind', 'Remove the last conversation turn and its output', 'local', ALL),
  entry('diff', 'Git Diff', 'Show uncommitted changes in the project', 'git-local', ALL),
  entry(
    'permissions',
    'Permissions',
    'Change sandbox/permission mode for the active CLI',
    'flag-inject',
    ALL,
    '<mode>',
  ),
  entry('cost', 'Usage/Cost', 'Show estimated token usage across the conversation', 'local', ALL),
  entry('help', 'Help', 'Show available commands for the active CLI', 'local', ALL),
  entry('export', 'Export', 'Export conversation history as markdown', 'local', ALL),
  entry('status', 'Status', 'Show CLI version, model, and connection info', 'local', ALL),
  entry('session', 'Session ID', 'Show the current session/thread id for the active CLI', 'local', ALL),
  entry(
    'effort',
    'Effort Level',
    'Set reasoning effort for the active CLI',
    'flag-inject',
    clisWith('takesEffort'),
    '[low|medium|high|max]',
  ),
  entry('fast', 'Fast Mode', 'Set Codex speed mode', 'flag-inject', clisWith('picksSpeed'), '[on|off]'),
  entry('memory', 'Memory', 'View/edit project memory (CLAUDE.md / AGENTS.md)', 'local', ALL),
  entry(
    'review',
    'Review Code',
    'Open the inline review flow for Codex or Claude',
    'local',
    clisWith('reviewsWorkspace'),
    '[base <branch>|commit <sha>|custom <instructions>]',
  ),
];

/** A typed command line as the store carries it out. */
export type { AcpCommand } from '../bridge/contract.gen';

export type SlashGroup = 'session' | 'workspace' | 'history';

const SESSION_KINDS = [
  'plan',
  'goal',
  'model',
  'permissions',
  'effort',
  'fast',
  'status',
  'session',
  'review',
];
const WORKSPACE_KINDS = ['diff', 'memory', 'context'];

export const GROUP_TITLES: Record<SlashGroup, string> = {
  session: 'Session Controls',
  workspace: 'Workspace Tools',
  history: 'History & Context',
};

export function groupOf(kind: string): SlashGroup {
  if (SESSION_KINDS.includes(kind)) return 'session';
  if (WORKSPACE_KINDS.includes(kind)) return 'workspace';
  return 'history';
}

export const PICKER_KINDS = ['model', 'permissions', 'effort'] as const;
export type PickerKind = (typeof PICKER_KINDS)[number];

export function takesPickerArgument(kind: string): kind is PickerKind {
  return (PICKER_KINDS as readonly string[]).includes(kind);
}

/** The permission mode each CLI runs with when the tab sets none. */
export const DEFAULT_PERMISSION_MODE: Record<string, string> = Object.fromEntries(
  cliRows.map((row) => [row.id, row.writingMode]),
);

export function findCommand(kind: string): SlashCommand | undefined {
  return SLASH_COMMANDS.find((c) => c.kind === kind);
}

/** The catalog entries a CLI offers. */
export function commandsFor(cli: string): SlashCommand[] {
  return SLASH_COMMANDS.filter((c) => c.supportedClis.includes(cli));
}

/** "/word args..." as a command of the catalog; anything else is an ordinary prompt (null). */
export function parseSlashCommand(text: string): AcpCommand | null {
  if (!text.startsWith('/')) return null;
  const pieces = text.slice(1).split(/\s+/);
  const word = pieces[0].toLowerCase();
  if (!word) return null;
  const entry = findCommand(word);
  if (!entry || entry.slash !== `/${word}`) return null;
  return { kind: entry.kind, args: pieces.slice(1).filter((p) => p !== ''), rawInput: text };
}

export function perCliValue<T>(map: Record<string, T> | null | undefined, cli: string): T | null {
  if (!map) return null;
  return map[cli] ?? null;
}

/** The help lines, each command marked when the CLI does not offer it. */
export function helpText(cli: string): string {
  return [
    'Available commands:',
    ...SLASH_COMMANDS.map(
      (c) =>
        `  ${c.slash} ${c.argsHint ?? ''} - ${c.description}${c.supportedClis.includes(cli) ? '' : ' (not available)'}`,
    ),
  ].join('\n');
}
