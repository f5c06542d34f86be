import { describe, expect, it } from 'vitest';
import type { ContextStore, ConversationTurn } from '../bridge/contract.gen';
import type { AgentCard } from '../bridge/types';
import { partly } from '../partly';
import { executeFallbackAcpCommand, fallbackAcpCapabilities, initialAcpSession } from './acpCommands';

const turn = (i: number, agentId = 'codex', rawOutput = `out ${i}`): ConversationTurn => ({
  id: `turn-${i}`,
  agentId,
  timestamp: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}Z`,
  userPrompt: `ask ${i}`,
  composedPrompt: `ask ${i}`,
  rawOutput,
  outputSummary: rawOutput,
  durationMs: 1,
  exitCode: 0,
  writeMode: false,
});

function memory(turns: ConversationTurn[], maxTurnsPerAgent = 50): ContextStore {
  const agents: ContextStore['agents'] = {};
  for (const id of ['codex', 'claude', 'gemini'])
    agents[id] = {
      agentId: id,
      conversationHistory: turns.filter((t) => t.agentId === id),
      totalTokenEstimate: 10,
    };
  return { agents, conversationHistory: [...turns], maxTurnsPerAgent, maxOutputCharsPerTurn: 100000 };
}

function run(raw: string, cli = 'codex', mem = memory([]), session = initialAcpSession()) {
  const [word, ...args] = raw.slice(1).split(' ');
  let saved = 0;
  const answer = executeFallbackAcpCommand({ kind: word, args, rawInput: raw }, cli, {
    session,
    memory: mem,
    saveMemory: () => saved++,
    agents: partly<AgentCard[]>([{ id: 'codex', runtime: { installed: true, version: '0.1.0' } }]),
  });
  return { answer, session, mem, saved };
}

describe('fallback slash-command answers', () => {
  it.each([
    ['/fast ON ', true],
    ['/fast off', false],
    ['/fast maybe', true],
  ])('%j leaves fast mode %s', (raw, fast) => {
    const { answer, session } = run(raw);
    expect(session.fastMode).toBe(fast);
    expect(answer.output).toBe(`Fast mode: ${fast ? 'ON' : 'OFF'}`);
  });

  it.each([
    ['/effort high', 'gemini', false, 'The /effort command is not available for gemini CLI'],
    ['/effort extreme', 'claude', false, "Invalid effort level 'extreme'. Valid: low, medium, high, max"],
    ['/effort', 'claude', true, 'Current effort level: default'],
    ['/permissions', 'claude', true, 'Current permission mode for claude: acceptEdits'],
    ['/goal ship', 'codex', false, 'Codex /goal is only available in the desktop runtime.'],
    ['/session', 'codex', false, 'Unknown command: /session'],
    ['/rewind', 'codex', false, 'No conversation turns to rewind.'],
  ])('%j for %s answers %s', (raw, cli, success, output) => {
    const { answer } = run(raw, cli);
    expect([answer.success, answer.output, answer.sideEffects]).toEqual([success, output, []]);
  });

  it('records model and permission choices in the session with their side effects', () => {
    const { answer, session } = run('/model gpt-5.4');
    expect(answer.sideEffects).toEqual([{ type: 'modelChanged', cli_id: 'codex', model: 'gpt-5.4' }]);
    expect(run('/status', 'codex', memory([]), session).answer.output).toContain('Model: gpt-5.4\n');
  });

  it.each([
    [50, 25],
    [1, 0],
  ])('compacts with a limit of %s to %s turns', (limit, kept) => {
    const turns = Array.from({ length: 30 }, (_, i) => turn(i));
    const { answer, mem, saved } = run('/compact', 'codex', memory(turns, limit));
    expect(answer.output).toBe(`Context compacted. Kept last ${kept} turns.`);
    expect([mem.conversationHistory.length, mem.agents.codex.conversationHistory.length, saved]).toEqual([
      kept,
      kept,
      1,
    ]);
  });

  it('rewinds the newest turn from its agent too, and clears everything', () => {
    const { mem } = run('/rewind', 'codex', memory([turn(1), turn(2, 'claude')]));
    expect(mem.conversationHistory.map((t) => t.id)).toEqual(['turn-1']);
    expect(mem.agents.claude.conversationHistory).toEqual([]);
    expect(mem.agents.claude.totalTokenEstimate).toBe(10);
    const cleared = run('/clear', 'codex', mem).mem;
    expect([cleared.conversationHistory, cleared.agents.codex.totalTokenEstimate]).toEqual([[], 0]);
  });

  it('cuts a long export and names its full length', () => {
    const long = 'x'.repeat(6000);
    const output = run('/export', 'codex', memory([turn(1, 'codex', long)])).answer.output;
    const full = [
      '# Conversation Export',
      '',
      `## [codex] ${turn(1).timestamp} - ask 1`,
      '',
      long,
      '',
      '---',
      '',
    ].join('\n').length;
    expect(output.endsWith(`\n\n... (${full} total characters)`)).toBe(true);
    expect(output.length).toBe(5000 + `\n\n... (${full} total characters)`.length);
  });

  it('offers effort options only for Claude', () => {
    expect(fallbackAcpCapabilities('codex').effort).toEqual({
      supported: false,
      options: [],
      note: 'Reasoning effort is only exposed by Claude CLI.',
    });
    expect(fallbackAcpCapabilities('claude').effort.options.map((o) => o.value)).toEqual([
      'low',
      'medium',
      'high',
      'max',
    ]);
    expect(fallbackAcpCapabilities('gemini').model.options[0]).toMatchObject({
      value: 'default',
      label: 'Default',
    });
  });
});
