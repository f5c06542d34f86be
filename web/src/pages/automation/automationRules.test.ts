import { describe, expect, it } from 'vitest';
import {
  decisionLabel,
  formatDuration,
  logEntryCount,
  logText,
  newestByCreatedAt,
  orderMessages,
  statusLabel,
  statusTone,
  type RunMessage,
} from './automationDisplay';
import {
  autoLayout,
  checkGraph,
  closesLoop,
  removeNode,
  setRoute,
  type WorkflowEditorNode,
} from './workflowGraph';

describe('automation display helpers', () => {
  it.each([
    ['running', '运行中', 'sky'],
    ['waiting_human', '等待人工处理', 'amber'],
    ['blocked_by_environment', '环境阻塞', 'violet'],
    ['mystery', 'mystery', 'slate'],
  ])('%s reads %s in %s', (word, label, tone) => {
    expect([statusLabel(word), statusTone(word)]).toEqual([label, tone]);
  });

  it.each([
    ['fail_with_feedback', '未通过'],
    ['pass', '通过'],
    [undefined, '待确认'],
  ])('decision %s reads %s', (d, label) => {
    expect(decisionLabel(d)).toBe(label);
  });

  const now = Date.parse('2026-03-01T10:00:00Z');
  it.each([
    ['2026-03-01T08:57:55Z', null, '1h 2m'],
    ['2026-03-01T09:56:53Z', null, '3m 7s'],
    ['2026-03-01T09:59:18Z', null, '42s'],
    ['2026-03-01T09:00:00Z', '2026-03-01T08:00:00Z', '-'],
    [null, null, '-'],
    ['soon', null, '-'],
  ])('from %s to %s is %s', (start, end, text) => {
    expect(formatDuration(start, end, now)).toBe(text);
  });

  const msg = (
    id: string,
    timestamp: string,
    content = id,
    role = 'assistant',
    cliId: string | null = 'codex',
  ) => ({ id, role, content, timestamp, cliId }) as RunMessage;

  it('orders by time, keeps equal and unparsable times in arrival order, and writes the log text', () => {
    const list = [
      msg('c', '2026-03-01T10:00:02Z'),
      msg('x', 'not a time'),
      msg('a', '2026-03-01T10:00:01Z'),
      msg('b', '2026-03-01T10:00:01Z'),
      msg('blank', '2026-03-01T10:00:03Z', '   '),
    ];
    expect(orderMessages(list).map((m) => m.id)).toEqual(['a', 'x', 'b', 'c', 'blank']);
    expect(logEntryCount(list)).toBe(4);
    const text = logText([msg('u', '2026-03-01T10:00:00Z', ' hi ', 'user'), msg('s', 'x', 'note', 'system')]);
    expect(text).toMatch(/^\[\d\d\/\d\d \d\d:\d\d\] INPUT\nhi\n\n\[x\] SYSTEM\nnote$/);
  });

  it('finds the newest record by its instant, falling back to text order', () => {
    const runs = [
      { id: 'a', createdAt: '2026-03-01T10:00:00+08:00' },
      { id: 'b', createdAt: '2026-03-01T03:00:00Z' },
    ];
    expect(newestByCreatedAt(runs)?.id).toBe('b');
    expect(
      newestByCreatedAt([
        { id: 'x', createdAt: 'b' },
        { id: 'y', createdAt: 'c' },
      ])?.id,
    ).toBe('y');
  });
});

const node = (id: string, success = '', fail = '', label = id): WorkflowEditorNode => ({
  id,
  label,
  goal: 'g',
  expectedOutcome: 'o',
  executionMode: 'inherit',
  permissionProfile: 'inherit',
  reuseSession: true,
  successNodeId: success,
  failNodeId: fail,
  layout: { x: 0, y: 0 },
});

describe('workflow graph rules', () => {
  it.each<[string, WorkflowEditorNode[], string, string | null]>([
    ['no nodes', [], 'A', '工作流至少需要一个节点。'],
    ['a missing entry', [node('A')], 'Z', '请设置一个有效的入口节点。'],
    ['a route to itself', [node('A', 'A')], 'A', '节点“A”的 success 路由不能指向自己。'],
    [
      'a missing target before a loop',
      [node('A', 'B'), node('B', 'A', 'gone')],
      'A',
      '节点“B”的 fail 路由指向了不存在的节点。',
    ],
    [
      'the loop path',
      [node('E', 'A'), node('A', 'B'), node('B', 'A')],
      'E',
      '当前工作流存在环路：E -> A -> B -> A。请改为无环路由。',
    ],
    [
      'unreached nodes',
      [node('A'), node('B'), node('C', '', '', ' ')],
      'A',
      '存在从入口不可达的节点：B、C。',
    ],
    ['a sound graph', [node('A', 'B', 'C'), node('B', 'C'), node('C')], 'A', null],
  ])('%s', (_, nodes, entry, message) => {
    expect(checkGraph(nodes, entry)).toBe(message);
  });

  it('tests loops on the list with the new route in place', () => {
    const nodes = [node('A'), node('B', 'A')];
    expect(closesLoop(setRoute(nodes, 'A', 'success', 'B'), 'A', 'B')).toBe(true);
    expect(closesLoop(nodes, 'A', 'A')).toBe(true);
    expect(closesLoop(nodes, 'B', 'A')).toBe(false);
    expect(removeNode(nodes, 'A')).toEqual([node('B')]);
  });

  it('lays out levels and rows, and puts unreached nodes in columns of three', () => {
    const nodes = [node('A', 'B'), node('B', 'C'), node('C'), node('D'), node('E'), node('F'), node('G')];
    expect(autoLayout(nodes, 'A').map((n) => [n.id, n.layout.x, n.layout.y])).toEqual([
      ['A', 120, 120],
      ['B', 420, 120],
      ['C', 720, 120],
      ['D', 1020, 120],
      ['E', 1020, 300],
      ['F', 1020, 480],
      ['G', 1320, 120],
    ]);
    const forked = autoLayout([node('A', 'S', 'F'), node('S'), node('F')], 'A');
    expect(forked.map((n) => [n.layout.x, n.layout.y])).toEqual([
      [120, 120],
      [420, 120],
      [420, 300],
    ]);
    const middle = autoLayout([node('A', 'B'), node('B', 'C'), node('C')], 'B');
    expect(middle.map((n) => n.layout.x)).toEqual([720, 120, 420]);
    expect(autoLayout([], 'A')).toEqual([]);
  });
});
