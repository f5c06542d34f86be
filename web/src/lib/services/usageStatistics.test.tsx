// @vitest-environment jsdom
import { act, useEffect } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ViewedUsageStatistics } from '../bridge/contract.gen';
import { useUsageStatistics, type UsageQuery, type UsageStatisticsView } from './usageStatistics';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const asked = vi.hoisted(() => [] as { args: unknown; settle: (ok: boolean) => void }[]);
vi.mock('../bridge', () => ({
  bridge: {
    localUsageStatistics: (args: { scope: string }) =>
      new Promise((resolve, reject) =>
        asked.push({
          args,
          settle: (ok) =>
            ok ? resolve({ projectName: `stats ${asked.length}` }) : reject(new Error('无法读取会话日志')),
        }),
      ),
  },
}));

let root: Root;
let view: UsageStatisticsView;

function Probe({ query }: { query: UsageQuery | null }) {
  const value = useUsageStatistics(query);
  useEffect(() => {
    view = value;
  });
  return null;
}

const show = (query: UsageQuery | null) => act(async () => root.render(<Probe query={query} />));
const answer = (ok = true) => act(async () => asked.shift()?.settle(ok));
const name = (record: ViewedUsageStatistics | null) => record?.projectName ?? null;
const all = (refresh = 0): UsageQuery => ({ scope: 'all', range: 'all', workspacePath: null, refresh });

beforeEach(() => {
  asked.length = 0;
  root = createRoot(document.createElement('div'));
});
afterEach(() => act(() => root.unmount()));

describe('useUsageStatistics', () => {
  it('asks for the viewed cut once per query, again on a refresh, and never for a null query', async () => {
    await show(null);
    expect(asked).toHaveLength(0);
    expect(view).toEqual({ record: null, loading: false, error: null });
    const current = (refresh: number): UsageQuery => ({
      scope: 'current',
      range: '7d',
      workspacePath: '/srv/p',
      refresh,
    });
    await show(current(0));
    expect(asked.map((a) => a.args)).toEqual([
      { scope: 'current', provider: 'all', dateRange: '7d', workspacePath: '/srv/p', viewFields: true },
    ]);
    await answer();
    // An equal query from a later render is the request already answered.
    await show(current(0));
    expect(asked).toHaveLength(0);
    await show(current(1));
    expect(asked).toHaveLength(1);
  });

  it('keeps the shown record while the next one loads, and shows a failure only once it is the newest answer', async () => {
    await show(all());
    expect(view).toMatchObject({ record: null, loading: true });
    await answer();
    expect(view).toEqual({ record: expect.anything(), loading: false, error: null });
    const first = name(view.record);
    await show(all(1));
    expect(view.loading).toBe(true);
    expect(name(view.record)).toBe(first);
    await answer(false);
    expect(view).toEqual({ record: null, loading: false, error: '无法读取会话日志' });
  });
});
