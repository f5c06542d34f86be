// The in-app slash commands the prompt bar offers, in menu order.

export interface SlashCommand {
  kind: string;
  slash: string;
  label: string;
  description: string;
  argsHint: string | null;
  execution: 'local' | 'native-chat' | 'flag-inject' | 'git-local';
  supportedClis: string[];
}

const ALL = ['codex', 'claude', 'gemini'];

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
    ['codex'],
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
    ['codex', 'claude'],
    '[low|medium|high|max]',
  ),
  entry('fast', 'Fast Mode', 'Set Codex speed mode', 'flag-inject', ['codex'], '[on|off]'),
  entry('memory', 'Memory', 'View/edit project memory (CLAUDE.md / AGENTS.md)', 'local', ALL),
  entry(
    'review',
    'Review Code',
    'Open the inline review flow for Codex or Claude',
    'local',
    ['codex', 'claude'],
    '[base <branch>|commit <sha>|custom <instructions>]',
  ),
];
