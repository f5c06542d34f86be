// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../lib/bridge', () => ({ bridge: {}, isDesktopShell: () => false }));

import type { ChatSessionRecord, TerminalTabRecord, WorkspaceRecord } from '../../../lib/store/records';
import { pageStore } from '../../../lib/store/store';
import { ActivityView } from './ActivityView';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const workspace = { id: 'w', name: 'repo', rootPath: '/r', locationKind: 'local' } as WorkspaceRecord;
const session = (tab: string, stamp: string): ChatSessionRecord =>
  ({
    id: `session-${tab}`,
    terminalTabId: tab,
    updatedAt: stamp,
    messages: [{ id: `${tab}-ask`, role: 'user', content: `ask ${tab}`, timestamp: stamp }],
  }) as unknown as ChatSessionRecord;

let root: Root;
let container: HTMLDivElement;

beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const groupHeaders = () =>
  [...container.querySelectorAll('[data-panel-view="activity"] > div > button')].map((b) => [
    b.textContent,
    b.getAttribute('aria-expanded'),
  ]);

describe('the activity view', () => {
  it('opens the newest group when it first shows items it already had, and again when they change', () => {
    pageStore.store.setState({
      workspaces: [workspace],
      terminalTabs: [
        { id: 'old', title: 'old', workspaceId: 'w' } as TerminalTabRecord,
        { id: 'new', title: 'new', workspaceId: 'w' } as TerminalTabRecord,
      ],
      chatSessions: {
        old: session('old', '2026-01-01T00:00:00Z'),
        new: session('new', '2026-02-01T00:00:00Z'),
      },
    });
    act(() => root.render(<ActivityView workspace={workspace} />));
    expect(groupHeaders()).toEqual([
      [expect.stringContaining('new'), 'true'],
      [expect.stringContaining('old'), 'false'],
    ]);
    expect(container.textContent).toContain('User Turn');

    act(() =>
      pageStore.store.setState((s) => ({
        chatSessions: { ...s.chatSessions, old: session('old', '2026-03-01T00:00:00Z') },
      })),
    );
    expect(groupHeaders()).toEqual([
      [expect.stringContaining('old'), 'true'],
      [expect.stringContaining('new'), 'true'],
    ]);
  });
});
