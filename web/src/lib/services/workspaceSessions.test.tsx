// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSessionCatalog, type SessionCatalogScope } from './workspaceSessions';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const asked = vi.hoisted(() => [] as [string, ...unknown[]][]);
vi.mock('../bridge', () => {
  const page =
    (name: string) =>
    async (...args: unknown[]) => {
      asked.push([name, ...args]);
      return { data: [] };
    };
  return {
    bridge: {
      listWorkspaceSessions: page('workspace'),
      listGlobalCodexSessions: page('global'),
      listProjectRelatedCodexSessions: page('related'),
      getWorkspaceSessionProjectionSummary: async (...args: unknown[]) => {
        asked.push(['summary', ...args]);
        return { filteredTotal: 0 };
      },
    },
  };
});

let root: Root;

function Probe({ scope }: { scope: SessionCatalogScope }) {
  useSessionCatalog(scope);
  return null;
}

beforeEach(() => {
  asked.length = 0;
  root = createRoot(document.createElement('div'));
});
afterEach(() => act(() => root.unmount()));

const query = (engine: string | null) => ({ keyword: 'fix', engine, status: 'active' });
const page = (q: object) => ({ query: q, cursor: null, limit: 100 });

describe('useSessionCatalog', () => {
  it.each([
    [
      'a project, every engine: its sessions, the related Codex ones and the summary',
      { project: true, workspaceId: 'w1', query: query(null) },
      [
        ['workspace', 'w1', page(query(null))],
        ['related', 'w1', page(query('codex'))],
        ['summary', 'w1', { query: query(null) }],
      ],
    ],
    [
      'a project filtered to Claude: no related sessions',
      { project: true, workspaceId: 'w1', query: query('claude') },
      [
        ['workspace', 'w1', page(query('claude'))],
        ['summary', 'w1', { query: query('claude') }],
      ],
    ],
    ['no project chosen: nothing', { project: true, workspaceId: '', query: query(null) }, []],
    [
      'the global view: every Codex session and no summary',
      { project: false, workspaceId: 'w1', query: query('claude') },
      [['global', page(query('codex'))]],
    ],
  ])('reads, for %s', async (_, scope, expected) => {
    await act(async () => root.render(<Probe scope={scope} />));
    expect(asked).toEqual(expected);
  });

  it('reads again when the scope changes, and not when only its object does', async () => {
    const scope = { project: true, workspaceId: 'w1', query: query(null) };
    await act(async () => root.render(<Probe scope={scope} />));
    await act(async () => root.render(<Probe scope={{ ...scope }} />));
    expect(asked).toHaveLength(3);
    await act(async () => root.render(<Probe scope={{ ...scope, workspaceId: 'w2' }} />));
    expect(asked.slice(3).map((a) => a.slice(0, 2))).toEqual([
      ['workspace', 'w2'],
      ['related', 'w2'],
      ['summary', 'w2'],
    ]);
  });
});
