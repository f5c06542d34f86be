import { describe, expect, it } from 'vitest';
import {
  INCOMPLETE_TEXT,
  UNRESOLVED_TEXT,
  afterBulk,
  bulkNotice,
  runBulk,
  updatedText,
  type SessionEntry,
} from './sessionCatalog';
import { formatTokens, inRange, sessionPage, sortSessions, trendChip } from './usageStatistics';

const entry = (workspaceId: string, sessionId: string): SessionEntry => ({
  workspaceId,
  sessionId,
  title: sessionId,
});

describe('bulk session actions', () => {
  it('sends one call per workspace in first-seen order and reads a result for every entry', async () => {
    const sent: [string, string[]][] = [];
    const results = await runBulk(
      [entry('w1', 'a'), entry('w2', 'b'), entry('__global_unassigned__', 'c'), entry('w1', 'd')],
      async (ws, ids) => {
        sent.push([ws, ids]);
        if (ws === 'w2') throw new Error('disk full');
        return { results: [{ sessionId: 'a', ok: true, archivedAt: 5 }] };
      },
    );
    expect(sent).toEqual([
      ['w1', ['a', 'd']],
      ['w2', ['b']],
    ]);
    const byId = Object.fromEntries(results.map((r) => [r.sessionId, [r.ok, r.code ?? null]]));
    expect(byId).toEqual({
      a: [true, null],
      d: [false, 'MISSING_MUTATION_RESULT'],
      b: [false, 'MUTATION_REQUEST_FAILED'],
      c: [false, 'OWNER_WORKSPACE_UNRESOLVED'],
    });
    expect(bulkNotice('delete', results).text).toBe(
      `已处理 1 条，3 条失败。${UNRESOLVED_TEXT} · ${INCOMPLETE_TEXT} · disk full`,
    );
  });

  it('names the kind and count when nothing failed', () => {
    const ok = ['a', 'b', 'c'].map((id) => ({ key: `w::${id}`, sessionId: id, workspaceId: 'w', ok: true }));
    expect(bulkNotice('archive', ok)).toEqual({ text: '已归档 3 条会话。', error: false });
    expect(bulkNotice('unarchive', ok.slice(0, 1)).text).toBe('已取消归档 1 条会话。');
  });

  it.each([
    ['archive', 'active', ['b']],
    ['archive', 'all', ['a', 'b']],
    ['delete', 'all', ['b']],
  ] as const)('%s with the filter %s leaves %o', (kind, status, left) => {
    const list = [entry('w', 'a'), entry('w', 'b')];
    const after = afterBulk(
      list,
      kind,
      [{ key: 'w::a', sessionId: 'a', workspaceId: 'w', ok: true, archivedAt: 9 }],
      status,
    );
    expect(after.map((e) => e.sessionId)).toEqual(left);
    if (kind === 'archive' && status === 'all') expect(after[0].archivedAt).toBe(9);
  });

  it.each([0, -1, null, undefined, Number.NaN])('an updated time of %s shows --', (ms) => {
    expect(updatedText(ms as number)).toBe('--');
  });
});

describe('usage statistics', () => {
  it.each([
    [1_234_567, '1.2M'],
    [999, '999'],
    [1000, '1.0K'],
    [2.5e9, '2.5B'],
    [-4, '0'],
    [Number.POSITIVE_INFINITY, '0'],
  ])('%d tokens show %s', (n, text) => {
    expect(formatTokens(n)).toBe(text);
  });

  it.each([
    [0, '→ 0% 对比上周'],
    [-12.34, '↓ 12.3% 对比上周'],
    [5, '↑ 5.0% 对比上周'],
  ])('trend %d', (n, text) => {
    expect(trendChip(n).text).toBe(text);
  });

  it('pages 45 sessions into 3, the third ranked 41 to 45', () => {
    const sessions = Array.from({ length: 45 }, (_, i) => ({ sessionId: `s${i}`, cost: i }));
    const third = sessionPage(sortSessions(sessions, 'cost'), 3);
    expect(third.pages).toBe(3);
    expect(third.rows.map((r) => r.rank)).toEqual([41, 42, 43, 44, 45]);
    expect(third.rows[0].session.sessionId).toBe('s4');
  });

  it('counts a plain calendar date from local midnight', () => {
    const now = new Date(2026, 5, 8, 12, 0, 0).getTime();
    const days = [{ date: '2026-06-01' }, { date: '2026-05-31' }, { date: 'garbage' }];
    // Seven days before noon of June 8 is noon of June 1: its midnight is earlier, so it is out.
    expect(inRange(days, '7d', now)).toEqual([]);
    expect(inRange(days, '30d', now).map((d) => d.date)).toEqual(['2026-06-01', '2026-05-31']);
    expect(inRange(days, 'all', now)).toHaveLength(3);
  });
});
