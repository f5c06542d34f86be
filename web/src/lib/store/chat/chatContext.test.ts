import { describe, expect, it } from 'vitest';
import type { ChatMessageBlock, CompactedSummary } from '../../bridge/types';
import type { Partly } from '../../partly';
import {
  compactSession,
  estimateTokens,
  handoverFactsOf,
  recentTurnsFor,
  subagentsOf,
  workingMemoryOf,
} from './chatContext';
import type { ChatSessionRecord } from '../records';
import { message, turns } from '../testSupport';

function session(
  messages: ChatSessionRecord['messages'],
  summaries: CompactedSummary[] = [],
): ChatSessionRecord {
  return {
    id: 's1',
    terminalTabId: 't1',
    workspaceId: 'w1',
    projectRoot: '/src/api',
    projectName: 'api',
    messages,
    compactedSummaries: summaries,
    lastCompactedAt: null,
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
  };
}

function olderSummary(version: number, intent: string, files: string[]): CompactedSummary {
  return {
    id: `cs_${version}`,
    sourceTabId: 't1',
    sourceCli: 'codex',
    timestamp: '2026-01-01T00:00:00.000Z',
    intent,
    technicalContext: '',
    changedFiles: files,
    errorsAndFixes: '',
    currentState: '',
    nextSteps: '',
    tokenEstimate: 10,
    version,
  };
}

describe('token estimate', () => {
  it.each([
    ['empty', '', 0],
    ['12,000 ideographs', '字'.repeat(12000), 6000],
    ['12,000 Latin letters', 'a'.repeat(12000), 3000],
    [
      'a long mixed text sampled at both ends',
      '字'.repeat(6000) + 'a'.repeat(8000) + '字'.repeat(6000),
      10000,
    ],
  ])('%s', (_name, text, tokens) => {
    expect(estimateTokens(text)).toBe(tokens);
  });
});

describe('compaction', () => {
  // 25,000 letters estimate 6,254 tokens a message.
  const size = 25000;

  it('compacts the turns beyond the newest 20 into version 1 behind a note naming them', () => {
    const messages = [message({ role: 'system', content: 'start' }), ...turns(25, size)];
    const result = compactSession(session(messages), 't1', 'codex');
    expect(result?.compacted).toBe(true);
    expect(result?.compactedSummaries).toHaveLength(1);
    expect(result?.compactedSummaries[0]).toMatchObject({
      version: 1,
      sourceTabId: 't1',
      sourceCli: 'codex',
    });
    expect(result?.compactedSummaries[0].intent).toMatch(/^ask 0 q+\.\.\.$/);
    const [first, note, next] = result?.messages ?? [];
    expect(first.content).toBe('start');
    expect(note.id).toMatch(/^boundary_[0-9a-z]+_\d+$/);
    expect(note.content).toBe(
      '[Context compacted — 5 turns summarised. See compacted summary for prior context.]',
    );
    expect(next.content).toMatch(/^ask 5 /);
    expect(result?.messages).toHaveLength(2 + 40);
  });

  it('with 20 turns only trims the raw texts of older messages', () => {
    const messages = turns(20, size).map((m) => ({ ...m, rawContent: m.content }));
    const result = compactSession(session(messages), 't1', 'codex');
    expect(result?.compacted).toBe(false);
    expect(result?.compactedSummaries).toEqual([]);
    expect(result?.messages[0].rawContent).toBe(`${messages[0].content.slice(0, 2000)}\n[...truncated]`);
    expect(result?.messages.at(-10)?.rawContent).toBe(messages.at(-10)?.rawContent);
  });

  it('a full compaction keeps one summary whose intent joins the three intents', () => {
    const messages = [
      ...turns(35, size),
      message({ role: 'assistant', content: 'x', blocks: [{ kind: 'fileChange', path: 'b.ts' }] }),
    ];
    const older = [olderSummary(1, 'first', ['a.ts']), olderSummary(2, 'second', ['b.ts'])];
    const result = compactSession(session(messages, older), 't1', 'claude');
    expect(result?.compactedSummaries).toHaveLength(1);
    const [summary] = result?.compactedSummaries ?? [];
    expect(summary.version).toBe(3);
    expect(summary.intent).toMatch(/^first → second → ask 0 /);
    expect(summary.changedFiles).toEqual(['a.ts', 'b.ts']);
    expect(result?.messages[0].content).toBe(
      `[Full context compaction — entire history summarised. ${messages.length} messages compressed.]`,
    );
    expect(result?.messages).toHaveLength(1 + 24);
  });

  it('leaves a short session as it is', () => {
    expect(compactSession(session(turns(5)), 't1', 'codex')).toBeNull();
  });
});

describe('recent turns and working memory', () => {
  it('a failed reply is marked and cut to 1,500 characters', () => {
    const messages = [
      message({ role: 'user', content: 'build it' }),
      message({ role: 'assistant', content: 'e'.repeat(4000), exitCode: 2 }),
    ];
    const [turn] = recentTurnsFor('codex', messages);
    expect(turn.assistantReply).toBe(`[FAILED exit=2] ${'e'.repeat(1500)}...`);
  });

  it('keeps Claude within its budget except for the newest turn', () => {
    const turnsTaken = recentTurnsFor('claude', turns(30, 8000));
    const tokens = turnsTaken.reduce(
      (sum, t) => sum + estimateTokens(t.userPrompt) + estimateTokens(t.assistantReply) + 8,
      0,
    );
    expect(turnsTaken.at(-1)?.userPrompt).toMatch(/^ask 29 /);
    expect(tokens).toBeLessThanOrEqual(16000);
  });

  it.each<[string, Partly<ChatMessageBlock>[], string]>([
    ['no build-like command', [{ kind: 'command', command: 'ls', exitCode: 0 }], 'unknown'],
    ['a failing test run', [{ kind: 'command', command: 'npm test', exitCode: 1 }], 'failing'],
    [
      'the last build-like command decides',
      [
        { kind: 'command', command: 'make build', exitCode: 1 },
        { kind: 'command', command: 'make build', exitCode: 0 },
      ],
      'passing',
    ],
  ])('build status: %s', (_name, blocks, status) => {
    expect(workingMemoryOf([message({ role: 'assistant', blocks })]).buildStatus).toBe(status);
  });
});

describe('hand-over facts', () => {
  it('takes the newest successful reply and the prompt before it', () => {
    const messages = [
      message({ role: 'user', content: 'first' }),
      message({ role: 'assistant', content: 'done  it', blocks: [{ kind: 'fileChange', path: 'a.ts' }] }),
      message({ role: 'user', content: 'second' }),
      message({ role: 'assistant', content: 'broke', exitCode: 1 }),
    ];
    expect(handoverFactsOf(messages)).toEqual({
      latestUserPrompt: 'first',
      latestAssistantSummary: 'done it',
      relevantFiles: ['a.ts'],
    });
    expect(handoverFactsOf([message({ role: 'user', content: 'only' })])).toEqual({
      latestUserPrompt: 'only',
      latestAssistantSummary: null,
      relevantFiles: [],
    });
  });
});

describe('subagents', () => {
  it.each<[string, string, Partly<ChatMessageBlock>[], object[]]>([
    [
      'a Codex spawn_agent tool without summary or status',
      'codex',
      [{ kind: 'tool', tool: 'spawn_agent' }],
      [{ label: 'Spawn Agent', status: 'running', source: 'tool', sourceTool: 'spawn_agent' }],
    ],
    [
      'a Claude Task whose summary lists agents as JSON',
      'claude',
      [
        {
          kind: 'tool',
          tool: 'Task',
          status: 'completed',
          summary: '[{"name":"reviewer","prompt":"check"},{"id":"x","state":"failed"}]',
        },
      ],
      [
        { id: 'claude:tool:x', label: 'x', status: 'error' },
        { id: 'claude:tool:subagent-1', label: 'reviewer', description: 'check', status: 'completed' },
      ],
    ],
    ['a Gemini tool', 'gemini', [{ kind: 'tool', tool: 'spawn_agent' }], []],
    [
      'a subagent block hides the tools beside it',
      'codex',
      [
        { kind: 'subagent', id: 'a1', label: ' helper ', status: 'running' },
        { kind: 'tool', tool: 'spawn_agent' },
      ],
      [{ id: 'codex:block:a1', label: 'helper', source: 'block' }],
    ],
  ])('%s', (_name, cliId, blocks, expected) => {
    const items = subagentsOf([message({ role: 'assistant', cliId, blocks })]);
    expect(items).toHaveLength(expected.length);
    expected.forEach((e, i) => expect(items[i]).toMatchObject(e));
  });

  it('merges one id across messages and sorts running before finished', () => {
    const items = subagentsOf([
      message({
        role: 'assistant',
        blocks: [{ kind: 'subagent', id: 'a', label: 'Writer', status: 'running' }],
      }),
      message({
        role: 'assistant',
        blocks: [{ kind: 'subagent', id: 'b', label: 'Reader', status: 'running' }],
      }),
      message({
        role: 'assistant',
        blocks: [{ kind: 'subagent', id: 'a', label: 'Writer', status: 'completed' }],
      }),
    ]);
    expect(items.map((i) => [i.label, i.status])).toEqual([
      ['Reader', 'running'],
      ['Writer', 'completed'],
    ]);
  });
});
