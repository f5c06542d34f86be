// The browser fallback's answers to the in-app slash commands. The fallback owns the conversation
// memory and the slash-command session and passes both in, so this module keeps no state.

import type {
  AcpCapabilities,
  AcpCapabilityOption,
  AcpCommandResult,
  AcpSession,
  AcpSideEffect,
  ContextStore,
  ConversationTurn,
} from '../bridge/contract.gen';
import type { AgentCard } from '../bridge/types';
import {
  DEFAULT_PERMISSION_MODE,
  commandsFor,
  findCommand,
  helpText,
  perCliValue,
  type AcpCommand,
  type SlashCommand,
} from '../chat/slashCommands';
import { cliHas } from '../clis';

export function initialAcpSession(): AcpSession {
  return { model: {}, permissionMode: {}, effortLevel: null, planMode: false, fastMode: false };
}

export interface FallbackCommandContext {
  session: AcpSession;
  memory: ContextStore;
  saveMemory: () => void;
  agents: readonly AgentCard[];
}

const EFFORT_LEVELS = ['low', 'medium', 'high', 'max'];
const EXPORT_LIMIT = 5000;
const onOff = (on: boolean) => (on ? 'ON' : 'OFF');
const ok = (output: string, sideEffects: AcpSideEffect[] = []): AcpCommandResult => ({
  success: true,
  output,
  sideEffects,
});
const fail = (output: string): AcpCommandResult => ({ success: false, output, sideEffects: [] });

const keepNewest = (turns: ConversationTurn[], k: number) => (k <= 0 ? [] : turns.slice(-k));

export function executeFallbackAcpCommand(
  command: AcpCommand,
  cliId: string,
  ctx: FallbackCommandContext,
): AcpCommandResult {
  const { session, memory } = ctx;
  const kind = command.kind;
  const entry = findCommand(kind);
  if (entry && !entry.supportedClis.includes(cliId))
    return fail(`The /${kind} command is not available for ${cliId} CLI`);
  const arg = command.args[0];
  switch (kind) {
    case 'model':
      if (arg === undefined)
        return ok(`Current model for ${cliId}: ${perCliValue(session.model, cliId) ?? 'default'}`);
      session.model[cliId] = arg;
      return ok(`Model for ${cliId} set to: ${arg}`, [{ type: 'modelChanged', cli_id: cliId, model: arg }]);
    case 'permissions':
      if (arg === undefined)
        return ok(
          `Current permission mode for ${cliId}: ${perCliValue(session.permissionMode, cliId) ?? DEFAULT_PERMISSION_MODE[cliId]}`,
        );
      session.permissionMode[cliId] = arg;
      return ok(`Permission mode for ${cliId} set to: ${arg}`, [
        { type: 'permissionChanged', cli_id: cliId, mode: arg },
      ]);
    case 'effort':
      if (arg === undefined) return ok(`Current effort level: ${session.effortLevel ?? 'default'}`);
      if (!EFFORT_LEVELS.includes(arg))
        return fail(`Invalid effort level '${arg}'. Valid: low, medium, high, max`);
      session.effortLevel = arg;
      return ok(`Effort level set to: ${arg}`, [{ type: 'effortChanged', level: arg }]);
    case 'fast': {
      const wanted = (arg ?? '').trim().toLowerCase();
      session.fastMode = wanted === 'on' ? true : wanted === 'off' ? false : !session.fastMode;
      return ok(`Fast mode: ${onOff(session.fastMode)}`, [
        { type: 'uiNotification', message: `Fast mode ${session.fastMode ? 'enabled' : 'disabled'}` },
      ]);
    }
    case 'plan':
      session.planMode = !session.planMode;
      return ok(`Plan mode: ${onOff(session.planMode)}`, [
        { type: 'planModeToggled', active: session.planMode },
      ]);
    case 'goal':
      return fail('Codex /goal is only available in the desktop runtime.');
    case 'clear':
      memory.conversationHistory = [];
      for (const agent of Object.values(memory.agents)) {
        agent.conversationHistory = [];
        agent.totalTokenEstimate = 0;
      }
      ctx.saveMemory();
      return ok('Conversation history cleared for all CLIs.', [{ type: 'historyCleared' }]);
    case 'compact': {
      const k = Math.floor(memory.maxTurnsPerAgent / 2);
      memory.conversationHistory = keepNewest(memory.conversationHistory, k);
      for (const agent of Object.values(memory.agents))
        agent.conversationHistory = keepNewest(agent.conversationHistory, k);
      ctx.saveMemory();
      return ok(`Context compacted. Kept last ${k} turns.`, [{ type: 'contextCompacted' }]);
    }
    case 'rewind': {
      const last = memory.conversationHistory.at(-1);
      if (!last) return fail('No conversation turns to rewind.');
      memory.conversationHistory = memory.conversationHistory.slice(0, -1);
      const agent = memory.agents[last.agentId];
      if (agent) agent.conversationHistory = agent.conversationHistory.filter((t) => t.id !== last.id);
      ctx.saveMemory();
      return ok('Last conversation turn removed.', [{ type: 'conversationRewound', removed_turns: 1 }]);
    }
    case 'cost': {
      const agents = Object.values(memory.agents);
      const total = agents.reduce((sum, a) => sum + a.totalTokenEstimate, 0);
      return ok(
        [
          'Token usage estimates:',
          ...agents.map(
            (a) => `  ${a.agentId}: ~${a.totalTokenEstimate} tokens (${a.conversationHistory.length} turns)`,
          ),
          `  Total: ~${total} tokens`,
        ].join('\n'),
      );
    }
    case 'diff':
      return ok(
        [
          ' src/App.tsx        | 12 ++++++++----',
          ' src/lib/store.ts   |  8 +++++---',
          ' README.md          |  4 ++--',
          ' 3 files changed, 16 insertions(+), 8 deletions(-)',
        ].join('\n'),
      );
    case 'status': {
      const card = ctx.agents.find((a) => a.id === cliId);
      return ok(
        [
          `CLI: ${cliId}`,
          `Installed: ${card?.runtime?.installed ? 'yes' : 'no'}`,
          `Version: ${card?.runtime?.version || 'unknown'}`,
          `Model: ${perCliValue(session.model, cliId) ?? 'default'}`,
          `Permission mode: ${perCliValue(session.permissionMode, cliId) ?? 'default'}`,
          `Plan mode: ${onOff(session.planMode)}`,
          `Fast mode: ${onOff(session.fastMode)}`,
          `Effort: ${session.effortLevel ?? 'default'}`,
        ].join('\n'),
      );
    }
    case 'help':
      return ok(helpText(cliId));
    case 'export':
      return ok(exportText(memory.conversationHistory));
    case 'memory':
      return ok(
        [
          'Memory files are managed at the project root.',
          'CLAUDE.md: (browser mode - file access unavailable)',
          'AGENTS.md: (browser mode - file access unavailable)',
        ].join('\n'),
      );
    default:
      return fail(`Unknown command: /${kind}`);
  }
}

export function exportText(turns: readonly ConversationTurn[]): string {
  const lines = ['# Conversation Export', ''];
  for (const t of turns)
    lines.push(`## [${t.agentId}] ${t.timestamp} - ${t.userPrompt}`, '', t.rawOutput, '', '---', '');
  const text = lines.join('\n');
  if (text.length <= EXPORT_LIMIT) return text;
  return `${text.slice(0, EXPORT_LIMIT)}\n\n... (${text.length} total characters)`;
}

export function fallbackAcpCommands(cliId: string): SlashCommand[] {
  return commandsFor(cliId);
}

export function fallbackAcpSession(session: AcpSession): AcpSession {
  return structuredClone(session);
}

const preset = (value: string, description: string, label = value): AcpCapabilityOption => ({
  value,
  label,
  description,
  source: 'fallback',
});
const detected = (value: string, description: string): AcpCapabilityOption => ({
  value,
  label: value,
  description,
  source: 'runtime',
});
const DEFAULT_MODEL = preset('default', 'Use the CLI default model', 'Default');

const MODELS: Record<string, AcpCapabilityOption[]> = {
  codex: [
    DEFAULT_MODEL,
    preset('gpt-5.3-codex', 'Codex-tuned GPT-5.3 model'),
    preset('gpt-5.4', 'Latest general-purpose GPT-5.4 model'),
    preset('gpt-5.2-codex', 'Codex-tuned GPT-5.2 model'),
    preset('gpt-5.2', 'General-purpose GPT-5.2 model'),
  ],
  claude: [DEFAULT_MODEL, preset('sonnet', 'Claude Sonnet alias'), preset('opus', 'Claude Opus alias')],
  gemini: [
    DEFAULT_MODEL,
    preset('gemini-3.1-pro-preview', 'Preview Gemini 3.1 Pro model'),
    preset('gemini-3-flash-preview', 'Preview Gemini 3 Flash model'),
    preset('gemini-2.5-pro', 'High-capability Gemini 2.5 Pro model'),
    preset('gemini-2.5-flash', 'Fast Gemini 2.5 Flash model'),
    preset('gemini-2.5-flash-lite', 'Lightweight Gemini 2.5 Flash Lite model'),
  ],
};

const PERMISSIONS: Record<string, AcpCapabilityOption[]> = {
  codex: [
    detected('read-only', 'Read-only shell sandbox'),
    detected('workspace-write', 'Allow edits inside the workspace'),
    detected('danger-full-access', 'Disable sandbox restrictions'),
  ],
  claude: [
    detected('acceptEdits', 'Auto-approve edit actions'),
    detected('bypassPermissions', 'Bypass permission checks'),
    detected('default', 'Use Claude default permission mode'),
    detected('dontAsk', 'Do not ask before actions'),
    detected('plan', 'Read-only planning mode'),
    detected('auto', 'Automatic permission behavior'),
  ],
  gemini: [
    detected('default', 'Prompt for approval when needed'),
    detected('auto_edit', 'Auto-approve edit tools'),
    detected('yolo', 'Auto-approve all tools'),
    detected('plan', 'Read-only plan mode'),
  ],
};

const EFFORTS = [
  detected('low', 'Lower reasoning effort'),
  detected('medium', 'Balanced reasoning effort'),
  detected('high', 'High reasoning effort'),
  detected('max', 'Maximum reasoning effort'),
];

// A note on the permission presets. Effort presets go to a CLI that takes an effort of its own,
// not one whose effort follows its model (Codex's).
const PERMISSION_NOTES: Record<string, string> = {
  codex: 'Codex permission selection maps to exec sandbox modes in the desktop runtime.',
};
const offersEffort = (cliId: string) => cliHas(cliId, 'takesEffort') && !cliHas(cliId, 'effortFollowsModel');

/** The curated options the fallback offers, since it cannot ask an installed CLI. */
export function fallbackAcpCapabilities(cliId: string): AcpCapabilities {
  return {
    cliId,
    model: {
      supported: true,
      options: structuredClone(MODELS[cliId] ?? []),
      note: 'Browser fallback cannot interrogate the installed CLI, so model presets are curated.',
    },
    permissions: {
      supported: true,
      options: structuredClone(PERMISSIONS[cliId] ?? []),
      note: PERMISSION_NOTES[cliId] ?? null,
    },
    effort: offersEffort(cliId)
      ? { supported: true, options: structuredClone(EFFORTS), note: null }
      : { supported: false, options: [], note: 'Reasoning effort is only exposed by Claude CLI.' },
  };
}
