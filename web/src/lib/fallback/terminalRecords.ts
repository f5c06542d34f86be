// The saved terminal state as the native side reads it back, built field by field from what the
// page saved: a save may leave out the fields that have a default.

import type {
  PersistedChatMessage,
  PersistedConversationSession,
  PersistedTerminalState,
  PersistedTerminalTab,
  PersistedWorkspaceRef,
} from '../bridge/contract.gen';
import { isObj, list, shaped } from './shaped';

const messageRecord = (kept: unknown): PersistedChatMessage =>
  shaped<PersistedChatMessage>(kept, {
    id: '',
    role: 'assistant',
    cliId: null,
    selectedAgent: null,
    automationRunId: null,
    workflowRunId: null,
    workflowNodeId: null,
    timestamp: '',
    content: '',
    rawContent: null,
    contentFormat: null,
    transportKind: null,
    blocks: null,
    attachments: [],
    isStreaming: false,
    durationMs: null,
    exitCode: null,
    promptTokens: null,
    completionTokens: null,
    totalTokens: null,
  });

export const sessionRecord = (kept: unknown): PersistedConversationSession | null => {
  if (!isObj(kept)) return null;
  const session = shaped<PersistedConversationSession>(kept, {
    id: '',
    terminalTabId: '',
    workspaceId: '',
    projectRoot: '',
    projectName: '',
    messages: [],
    compactedSummaries: [],
    lastCompactedAt: null,
    createdAt: '',
    updatedAt: '',
  });
  return { ...session, messages: list(session.messages, messageRecord) };
};

const workspaceRefRecord = (kept: unknown): PersistedWorkspaceRef =>
  shaped<PersistedWorkspaceRef>(kept, {
    id: '',
    name: '',
    rootPath: '',
    locationKind: 'local',
    connectionId: null,
    remotePath: null,
    locationLabel: null,
    branch: '',
    currentWriter: '',
    activeAgent: '',
    dirtyFiles: 0,
    failingChecks: 0,
    lastSnapshot: null,
  });

const tabRecord = (kept: unknown): PersistedTerminalTab =>
  shaped<PersistedTerminalTab>(kept, {
    id: '',
    title: '',
    workspaceId: '',
    selectedCli: '',
    selectedAgent: null,
    planMode: false,
    fastMode: false,
    effortLevel: null,
    modelOverrides: {},
    permissionOverrides: {},
    transportSessions: {},
    contextBoundariesByCli: {},
    handoff: null,
    draftPrompt: '',
    draftAttachments: [],
    status: 'idle',
    lastActiveAt: '',
  });

/** The saved terminal state, or nothing when what was kept is not an object. */
export function terminalStateRecord(kept: unknown): PersistedTerminalState | null {
  if (!isObj(kept)) return null;
  const sessions: Record<string, PersistedConversationSession> = {};
  for (const [id, session] of Object.entries(isObj(kept.chatSessions) ? kept.chatSessions : {})) {
    const record = sessionRecord(session);
    if (record) sessions[id] = record;
  }
  return {
    workspaces: list(kept.workspaces, workspaceRefRecord),
    terminalTabs: list(kept.terminalTabs, tabRecord),
    activeTerminalTabId: typeof kept.activeTerminalTabId === 'string' ? kept.activeTerminalTabId : null,
    chatSessions: sessions,
  };
}
