import { describe, expect, it } from 'vitest';
import type {
  ChatMessage,
  ChatSessionRecord,
  TerminalTabRecord,
  WorkspaceRecord,
} from '../../../lib/store/records';
import { partly, type Partly } from '../../../lib/partly';
import {
  activityItems,
  nextStatusPill,
  radarSessions,
  relativeTime,
  splitRadar,
  turnFileChanges,
} from './panelModel';

const workspace = { id: 'w', name: 'app', activeAgent: 'codex' } as WorkspaceRecord;
const tab = (id: string, extra: Partial<TerminalTabRecord> = {}) =>
  ({ id, title: id, workspaceId: 'w', selectedCli: 'claude', status: 'idle', ...extra }) as TerminalTabRecord;
const message = (id: string, extra: Partly<ChatMessage> = {}): ChatMessage =>
  partly<ChatMessage>({
    id,
    role: 'assistant',
    cliId: 'claude',
    timestamp: '2026-01-01T00:00:00.000Z',
    content: '',
    isStreaming: false,
    ...extra,
  });
const session = (tabId: string, messages: ChatMessage[], updatedAt = '2026-01-01T00:00:00.000Z') =>
  ({ id: `s-${tabId}`, terminalTabId: tabId, workspaceId: 'w', messages, updatedAt }) as ChatSessionRecord;

describe('right panel derivations', () => {
  it('gives one activity item per block', () => {
    const m = message('m1', {
      blocks: [
        { kind: 'command', command: 'npm test' },
        { kind: 'fileChange', path: 'src/a.ts', diff: '' },
        { kind: 'text', text: 'done' },
      ],
    });
    const items = activityItems([tab('t1')], { t1: session('t1', [m]) }, workspace);
    expect(items.map((i) => [i.label, i.detail, i.filePath])).toEqual([
      ['Command', 'npm test', null],
      ['File change', 'src/a.ts', 'src/a.ts'],
      ['Output', 'done', null],
    ]);
    const text = activityItems(
      [tab('t1')],
      { t1: session('t1', [message('u', { role: 'user', content: `${'a'.repeat(170)}` })]) },
      workspace,
    );
    expect(text[0].label).toBe('Prompt');
    expect(text[0].detail).toBe(`${'a'.repeat(157)}...`);
  });

  it('lists 8 of 12 finished sessions as recent and none running', () => {
    const tabs = Array.from({ length: 12 }, (_, i) => tab(`t${i}`));
    const sessions = Object.fromEntries(
      tabs.map((t, i) => [
        t.id,
        session(
          t.id,
          [message(`m${i}`, { content: 'x' })],
          `2026-01-01T00:00:${String(i).padStart(2, '0')}.000Z`,
        ),
      ]),
    );
    const { running, recent } = splitRadar(radarSessions(tabs, sessions, workspace));
    expect(running).toHaveLength(0);
    expect(recent.map((s) => s.tabId)).toEqual(['t11', 't10', 't9', 't8', 't7', 't6', 't5', 't4']);
    const streaming = splitRadar(radarSessions([tab('t0', { status: 'streaming' })], sessions, workspace));
    expect(streaming.running.map((s) => s.tabId)).toEqual(['t0']);
  });

  it('merges the turn file changes per file, summing counts and joining diffs', () => {
    const first = '@@ -1 +1 @@\n-a\n+b';
    const second = '@@ -5 +5,2 @@\n+c\n+d';
    const s = session('t', [
      message('old', { blocks: [{ kind: 'fileChange', path: 'before.ts', diff: first }] }),
      message('u', { role: 'user', content: 'go' }),
      message('a1', {
        timestamp: '2026-01-01T00:00:01.000Z',
        blocks: [{ kind: 'fileChange', path: 'x.ts', diff: first }],
      }),
      message('a2', {
        timestamp: '2026-01-01T00:00:02.000Z',
        blocks: [{ kind: 'fileChange', path: 'x.ts', diff: second, changeType: 'update' }],
      }),
    ]);
    const [row, ...rest] = turnFileChanges(s);
    expect(rest).toHaveLength(0);
    expect(row).toMatchObject({
      path: 'x.ts',
      additions: 3,
      deletions: 1,
      status: 'modified',
      diff: `${first}\n\n${second}`,
    });
  });

  it.each([
    [null, { tasks: 0, files: 2, subagents: 0 }, 'files'],
    ['files', { tasks: 1, files: 0, subagents: 3 }, 'tasks'],
    ['tasks', { tasks: 0, files: 0, subagents: 1 }, 'subagents'],
    ['subagents', { tasks: 0, files: 1, subagents: 0 }, 'files'],
    ['tasks', { tasks: 2, files: 5, subagents: 0 }, 'tasks'],
  ] as const)('status pill %s with %o shows %s', (current, counts, shown) => {
    expect(nextStatusPill(current, counts)).toBe(shown);
  });

  it.each([
    [30 * 1000, 'just now'],
    [5 * 60 * 1000, '5m ago'],
    [3 * 3600 * 1000, '3h ago'],
    [50 * 3600 * 1000, '2d ago'],
  ])('%i ms ago reads %s', (age, text) => {
    expect(relativeTime(1_000_000_000_000 - age, 1_000_000_000_000)).toBe(text);
  });
});
