// Test support for the store's parts: the bridge replaced at its boundary by a recording object.

import { afterEach, beforeEach, vi } from 'vitest';
import type { PageBridge } from '../bridge';
import type {
  AppSettings,
  AppStateDto,
  PersistedChatMessage,
  PersistedTerminalState,
  PersistedTerminalTab,
} from '../bridge/types';
import type { GitPanelData } from '../bridge/contract.gen';
import { partly, type Partly } from '../partly';
import { createPageStore } from './store';

// The stored records as a test hands them to the mocked bridge: the keys the page defaults may be
// missing, as in what an older save or the browser fallback gives back.
type StoredTab = Partly<PersistedTerminalTab> & { toolApprovalMode?: string };
type StoredWorkbench = Omit<PersistedTerminalState, 'terminalTabs'> & {
  terminalTabs: (PersistedTerminalTab & { toolApprovalMode?: string })[];
};

export const appState = () =>
  partly<AppStateDto>({
    workspace: {
      projectName: 'api',
      projectRoot: '/src/api',
      branch: 'main',
      currentWriter: 'codex',
      activeAgent: 'claude',
      dirtyFiles: 2,
      failingChecks: 0,
      lastSnapshot: null,
    },
    agents: [],
    terminalByAgent: {},
  });

export type Calls = { cmd: string; args: unknown[] }[];

/** A stand-in for some of the bridge's members: each takes the member's arguments and gives its answer. */
export type BridgeAnswers = {
  [K in keyof PageBridge]?: (
    ...args: Parameters<PageBridge[K]>
  ) => ReturnType<PageBridge[K]> | Awaited<ReturnType<PageBridge[K]>>;
};

/** The bridge mocked at its boundary; every call is logged in order. */
export function mockBridge(overrides: BridgeAnswers = {}) {
  const calls: Calls = [];
  const defaults: BridgeAnswers = {
    loadAppState: async () => appState(),
    loadPageStateRevision: async () => ({ revision: 0 }),
    loadSettingsRevision: async () => ({ revision: 1 }),
    loadQueuedChatMessages: async () => [],
    loadTerminalState: async () => ({
      workspaces: [],
      terminalTabs: [],
      activeTerminalTabId: null,
      chatSessions: {},
    }),
    getSettings: async () => partly<AppSettings>({ notifyOnTerminalCompletion: false }),
    takeStartupNotices: async () => [],
    getGitPanel: async () => partly<GitPanelData>({ branch: 'main' }),
    sendChatMessage: async () => 'native-id',
    runAutoOrchestration: async () => 'native-auto',
  };
  const impl = { ...defaults, ...overrides };
  const bridge = new Proxy({} as PageBridge, {
    get:
      (_t, prop: string) =>
      async (...args: unknown[]) => {
        // A listener is kept as it is; it cannot be cloned.
        calls.push({ cmd: prop, args: args.map((a) => (typeof a === 'function' ? a : structuredClone(a))) });
        const fn = impl[prop as keyof PageBridge] as ((...a: unknown[]) => unknown) | undefined;
        return fn ? fn(...args) : undefined;
      },
  });
  return { bridge, calls };
}

export const chatRecordCommands = new Set([
  'appendChatMessages',
  'updateChatMessageStream',
  'appendChatMessageStream',
  'finalizeChatMessage',
  'updateChatMessageBlocks',
  'deleteChatMessage',
]);

export function names(calls: Calls, filter?: Set<string>) {
  return calls.map((c) => c.cmd).filter((c) => !filter || filter.has(c));
}

export async function settle(ms = 50) {
  await vi.advanceTimersByTimeAsync(ms);
}

/** A bridge answer the test gives when it wants. */
export function answerLater<T>() {
  let answer: (value: T) => void = () => {};
  const promise = new Promise<T>((ok) => (answer = ok));
  return { promise, answer };
}

export async function started(overrides: Parameters<typeof mockBridge>[0] = {}) {
  const mock = mockBridge(overrides);
  const handle = createPageStore({
    bridge: mock.bridge,
    inPageWindow: () => true,
    notifyTurnCompletion: async () => false,
  });
  await handle.store.getState().loadInitialState();
  await settle();
  mock.calls.length = 0;
  const s = handle.store.getState();
  return { ...mock, handle, tabId: s.terminalTabs[0].id, get: () => handle.store.getState() };
}

export function storedTab(partial: StoredTab): StoredTab {
  return { id: 't1', title: 'web', workspaceId: 'w1', selectedCli: 'codex', status: 'idle', ...partial };
}

let messageCounter = 0;
/** A finished chat message; the time stamps grow with every message made. */
export function message(
  partial: Partly<PersistedChatMessage> & Pick<PersistedChatMessage, 'role'>,
): PersistedChatMessage {
  messageCounter += 1;
  return partly<PersistedChatMessage>({
    id: `m${messageCounter}`,
    cliId: partial.role === 'system' ? null : 'codex',
    timestamp: new Date(Date.UTC(2026, 0, 1, 0, 0, messageCounter)).toISOString(),
    content: '',
    isStreaming: false,
    ...partial,
  });
}

/** `count` turns of a user prompt and a reply, each text `size` characters long. */
export function turns(count: number, size = 10, cliId = 'codex'): PersistedChatMessage[] {
  return Array.from({ length: count }, (_, i) => [
    message({ role: 'user', cliId, content: `ask ${i} `.padEnd(size, 'q') }),
    message({ role: 'assistant', cliId, content: `reply ${i} `.padEnd(size, 'r') }),
  ]).flat();
}

/** A stored workbench: workspaces, tabs on them (by title) and their sessions' messages. */
export function storedWorkbench(
  workspaces: { id: string; name: string; rootPath: string; locationKind?: 'local' | 'ssh' }[],
  tabs: { id: string; title: string; workspaceId: string; messages?: PersistedChatMessage[] }[],
  activeTerminalTabId = tabs[0]?.id ?? null,
): StoredWorkbench {
  const now = new Date().toISOString();
  return partly<StoredWorkbench>({
    workspaces: workspaces.map((w) => ({ branch: 'main', ...w })),
    terminalTabs: tabs.map((t) => storedTab({ id: t.id, title: t.title, workspaceId: t.workspaceId })),
    activeTerminalTabId,
    chatSessions: Object.fromEntries(
      tabs.map((t) => {
        const ws = workspaces.find((w) => w.id === t.workspaceId);
        return [
          t.id,
          {
            id: `s-${t.id}`,
            terminalTabId: t.id,
            workspaceId: t.workspaceId,
            projectRoot: ws?.rootPath ?? '',
            projectName: ws?.name ?? '',
            messages: t.messages ?? [message({ role: 'system', content: 'start' })],
            createdAt: now,
            updatedAt: now,
          },
        ];
      }),
    ),
  });
}

/** Fake timers for the store's delays, and a quiet console, around every test of the file. */
export function withStoreTestClock(): void {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}

/** An answer outside the bridge's type, for a test of how the store copes with one. */
export const offContract = <T>(value: unknown): T => value as T;
