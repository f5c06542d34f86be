// The stored records an e2e run starts from: every field the native store reads, written with
// quarrow-invoke before the program starts.

import type { Quarrow } from './harness';

type Fields = Record<string, unknown>;
type WorkspaceFields = Fields & { id: string; name: string; rootPath: string };
type TabFields = Fields & { id: string; title: string; workspaceId: string };
const SEED_TIME = '2026-01-01T00:00:00.000Z';

export function seedWorkspace(fields: WorkspaceFields): Fields {
  return {
    locationKind: 'local',
    branch: 'main',
    currentWriter: 'codex',
    activeAgent: 'codex',
    dirtyFiles: 0,
    failingChecks: 0,
    lastSnapshot: null,
    ...fields,
  };
}

function seedTab(fields: TabFields): Fields {
  return {
    selectedCli: 'codex',
    planMode: false,
    fastMode: false,
    modelOverrides: {},
    permissionOverrides: {},
    transportSessions: {},
    contextBoundariesByCli: {},
    draftPrompt: '',
    draftAttachments: [],
    status: 'idle',
    lastActiveAt: SEED_TIME,
    ...fields,
  };
}

export function seedMessage(fields: Fields & { id: string; role: string; content: string }): Fields {
  return { cliId: null, timestamp: SEED_TIME, attachments: [], isStreaming: false, ...fields };
}

/** One seed of "append_chat_messages": a tab's session and its messages. */
export function seedSession(
  tab: { id: string; workspaceId: string },
  workspace: { rootPath: string; name: string },
  messages: Fields[],
): Fields {
  return {
    terminalTabId: tab.id,
    session: {
      id: `session-${tab.id}`,
      terminalTabId: tab.id,
      workspaceId: tab.workspaceId,
      projectRoot: workspace.rootPath,
      projectName: workspace.name,
      messages: [],
      compactedSummaries: [],
      createdAt: SEED_TIME,
      updatedAt: SEED_TIME,
    },
    messages,
  };
}

/** One "save_terminal_state" seed: the workspaces and tabs the program starts with, the first tab active. */
export async function seedTerminalState(
  q: Quarrow,
  workspaces: WorkspaceFields[],
  tabs: TabFields[],
): Promise<void> {
  await q.seed('save_terminal_state', {
    state: {
      workspaces: workspaces.map(seedWorkspace),
      terminalTabs: tabs.map(seedTab),
      activeTerminalTabId: tabs[0].id,
      chatSessions: {},
    },
  });
}
