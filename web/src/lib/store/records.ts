// The page store's records and the rules that build or normalise them.

import type {
  AgentTransportSession,
  AppSettings,
  CompactedSummary,
  CustomAgentConfig,
  PersistedChatAttachment,
  PersistedChatMessage,
  PersistedCliContextBoundary,
  PersistedConversationSession,
  PersistedTerminalTab,
  PersistedWorkspaceRef,
  SelectedCli,
  SelectedCustomAgent,
} from '../bridge/types';
import type { ToolApprovalMode } from '../bridge/contract.gen';
import { copyAttachments } from '../chat/attachments';
import { CLI_IDS, cliRow, cliRowOrFirst, firstCli, isCliId } from '../clis';
import { settingsDefaults } from '../settingsDefaults';

/** A workspace as the page keeps it: the stored record, and its name as the user set it. */
export type WorkspaceRecord = PersistedWorkspaceRef & { defaultName: string; customName: string | null };

/** A tab as the page keeps it; its tool approval mode is the page's own. */
export type TerminalTabRecord = Omit<PersistedTerminalTab, 'selectedCli' | 'draftAttachments'> & {
  selectedCli: SelectedCli;
  toolApprovalMode: ToolApprovalMode;
  draftAttachments: PersistedChatAttachment[];
};

export type ChatMessage = PersistedChatMessage;

export interface ChatSessionRecord {
  id: string;
  terminalTabId: string;
  workspaceId: string;
  projectRoot: string;
  projectName: string;
  messages: ChatMessage[];
  compactedSummaries: CompactedSummary[];
  lastCompactedAt: string | null;
  createdAt: string;
  updatedAt: string;
  /** Set while the stored messages of the session are not loaded yet (only the page's own are held). */
  messagesPending?: true;
}

export function nowIso(): string {
  return new Date().toISOString();
}

// Record ids: the millisecond time keeps them ordered; the random part alone repeats one time in a
// thousand, so a per-page sequence rules out repeats among ids made in the same millisecond.
const issuedIds = new Set<string>();
export function makeRecordId(prefix: 'workspace' | 'tab' | 'session' | 'msg' | 'handoff'): string {
  if (prefix === 'msg') return `msg-${Date.now()}-${crypto.randomUUID()}`;
  for (;;) {
    const id = `${prefix}-${Date.now()}-${Math.floor(Math.random() * 1000)}`;
    if (!issuedIds.has(id)) {
      issuedIds.add(id);
      return id;
    }
  }
}

export function transportKindOf(cli: string): string {
  return cliRow(cli)?.transportKind ?? 'browser-fallback';
}

export function defaultCliForNewTabs(settings: AppSettings | null): SelectedCli {
  const value = settings?.defaultNewWorkspaceCli;
  return value === 'auto' || isCliId(value)
    ? value
    : cliRowOrFirst(settingsDefaults.defaultNewWorkspaceCli).id;
}

export function resolveCli(selected: string | null | undefined, fallback: string | null | undefined): string {
  if (selected && selected !== 'auto') return selected;
  return fallback || cliRowOrFirst(null).id;
}

function lastPathSegment(path: string): string {
  const segments = path
    .replace(/[/\\]+$/, '')
    .split(/[/\\]/)
    .filter(Boolean);
  return segments.length > 0 ? segments[segments.length - 1] : path;
}

function trimmedOrNull(value: string | null | undefined): string | null {
  const trimmed = value?.trim() ?? '';
  return trimmed ? trimmed : null;
}

export function normalizeWorkspace(input: Partial<WorkspaceRecord> & { rootPath: string }): WorkspaceRecord {
  const defaultName = input.defaultName?.trim() || input.name?.trim() || lastPathSegment(input.rootPath);
  const customName = trimmedOrNull(input.customName);
  const locationKind = input.locationKind === 'ssh' ? 'ssh' : 'local';
  return {
    id: input.id || makeRecordId('workspace'),
    name: customName ?? defaultName,
    defaultName,
    customName,
    rootPath: input.rootPath,
    locationKind,
    connectionId: input.connectionId ?? null,
    remotePath: locationKind === 'ssh' ? (input.remotePath ?? input.rootPath) : null,
    locationLabel: input.locationLabel ?? null,
    branch: input.branch ?? 'workspace',
    currentWriter: input.currentWriter ?? firstCli,
    activeAgent: input.activeAgent ?? firstCli,
    dirtyFiles: input.dirtyFiles ?? null,
    failingChecks: input.failingChecks ?? 0,
    lastSnapshot: input.lastSnapshot ?? null,
  };
}

export function normalizeSelectedAgent(
  agent: Partial<SelectedCustomAgent> | null | undefined,
): SelectedCustomAgent | null {
  if (!agent) return null;
  const id = agent.id?.trim() ?? '';
  const name = agent.name?.trim() ?? '';
  if (!id || !name) return null;
  return { id, name, prompt: trimmedOrNull(agent.prompt), icon: trimmedOrNull(agent.icon) };
}

export function resolveSelectedAgent(
  agent: Partial<SelectedCustomAgent> | null | undefined,
  customAgents: CustomAgentConfig[] | null | undefined,
): SelectedCustomAgent | null {
  const normalized = normalizeSelectedAgent(agent);
  if (!normalized) return null;
  const configured = customAgents?.find((item) => item.id === normalized.id);
  if (!configured) return normalized;
  return normalizeSelectedAgent(configured as Partial<SelectedCustomAgent>) ?? normalized;
}

export function normalizeTransportSession(
  cli: string,
  given: Partial<AgentTransportSession>,
): AgentTransportSession {
  return {
    cliId: cli,
    kind: given.kind || transportKindOf(cli),
    threadId: given.threadId ?? null,
    turnId: given.turnId ?? null,
    model: given.model ?? null,
    permissionMode: given.permissionMode ?? null,
    contextWindowTokens: given.contextWindowTokens ?? null,
    lastSyncAt: given.lastSyncAt ?? null,
  };
}

export function resetTransportSession(session: AgentTransportSession): AgentTransportSession {
  return { ...session, threadId: null, turnId: null, contextWindowTokens: null, lastSyncAt: null };
}

function normalizeBoundary(given: Partial<PersistedCliContextBoundary>): PersistedCliContextBoundary {
  return {
    lastSeenMessageId: given.lastSeenMessageId ?? null,
    lastSeenAt: given.lastSeenAt ?? null,
    lastCompactedSummaryVersion: given.lastCompactedSummaryVersion ?? null,
    workingMemorySnapshot: given.workingMemorySnapshot ?? null,
  };
}

export function isSelectedCli(value: unknown): value is SelectedCli {
  return value === 'auto' || isCliId(value);
}

export function normalizeTab(
  input: Partial<Omit<PersistedTerminalTab, 'draftAttachments'>> & {
    toolApprovalMode?: ToolApprovalMode;
    draftAttachments?: PersistedChatAttachment[];
  },
  workspace: WorkspaceRecord,
  defaultCli?: SelectedCli,
): TerminalTabRecord {
  const transportSessions: Record<string, AgentTransportSession> = {};
  const contextBoundariesByCli: Record<string, PersistedCliContextBoundary> = {};
  for (const cli of CLI_IDS) {
    const session = input.transportSessions?.[cli];
    if (session) transportSessions[cli] = normalizeTransportSession(cli, session);
    const boundary = input.contextBoundariesByCli?.[cli];
    if (boundary) contextBoundariesByCli[cli] = normalizeBoundary(boundary);
  }
  const fallbackCli = [workspace.activeAgent, workspace.currentWriter].find(isSelectedCli) ?? 'codex';
  const selectedCli = isSelectedCli(input.selectedCli) ? input.selectedCli : (defaultCli ?? fallbackCli);
  // A hand-over still preparing stays so: the page that reloaded asks for it again and waits for the
  // one the native side runs (or starts it again after a restart).
  const handoff = input.handoff ?? null;
  return {
    id: input.id || makeRecordId('tab'),
    title: input.title ?? workspace.name,
    workspaceId: input.workspaceId ?? workspace.id,
    selectedCli,
    selectedAgent: normalizeSelectedAgent(input.selectedAgent),
    toolApprovalMode: input.toolApprovalMode === 'auto' ? 'auto' : 'manual',
    planMode: input.planMode ?? false,
    fastMode: input.fastMode ?? false,
    effortLevel: input.effortLevel ?? null,
    modelOverrides: { ...(input.modelOverrides ?? {}) },
    permissionOverrides: { ...(input.permissionOverrides ?? {}) },
    transportSessions,
    contextBoundariesByCli,
    handoff,
    draftPrompt: input.draftPrompt ?? '',
    draftAttachments: copyAttachments(input.draftAttachments) ?? [],
    status: input.status === 'streaming' ? 'streaming' : 'idle',
    lastActiveAt: input.lastActiveAt ?? nowIso(),
  };
}

export function sessionStartedText(workspaceName: string): string {
  return `Session started for ${workspaceName}. Open a folder, choose a CLI, and send a prompt.`;
}

export function newSession(tab: TerminalTabRecord, workspace: WorkspaceRecord): ChatSessionRecord {
  const now = nowIso();
  return {
    id: makeRecordId('session'),
    terminalTabId: tab.id,
    workspaceId: workspace.id,
    projectRoot: workspace.rootPath,
    projectName: workspace.name,
    messages: [
      {
        id: makeRecordId('msg'),
        role: 'system',
        cliId: null,
        timestamp: now,
        content: sessionStartedText(workspace.name),
        rawContent: sessionStartedText(workspace.name),
        contentFormat: 'plain',
        transportKind: null,
        blocks: null,
        isStreaming: false,
        durationMs: null,
        exitCode: null,
      },
    ],
    compactedSummaries: [],
    lastCompactedAt: null,
    createdAt: now,
    updatedAt: now,
  };
}

export function placeholderWorkspaceFor(
  session: Partial<PersistedConversationSession> | null,
  tab: Pick<TerminalTabRecord, 'workspaceId' | 'title'>,
): WorkspaceRecord {
  return normalizeWorkspace({
    id: session?.workspaceId || tab.workspaceId,
    name: session?.projectName || tab.title,
    rootPath: session?.projectRoot || tab.workspaceId,
  });
}

/** A stored session taken over for a tab: its tab and workspace fields follow the tab. */
export function takeOverSession(
  stored: PersistedConversationSession,
  tab: TerminalTabRecord,
  workspace: WorkspaceRecord | undefined,
): ChatSessionRecord {
  const ws = workspace ?? placeholderWorkspaceFor(stored, tab);
  const now = nowIso();
  return {
    id: stored.id || makeRecordId('session'),
    terminalTabId: tab.id,
    workspaceId: ws.id,
    projectRoot: ws.rootPath,
    projectName: ws.name,
    // A raw text that equals the text is held once: the two are most often one reply.
    messages: (stored.messages ?? []).map((message) =>
      message.rawContent === message.content ? { ...message, rawContent: message.content } : { ...message },
    ),
    compactedSummaries: stored.compactedSummaries ?? [],
    lastCompactedAt: stored.lastCompactedAt ?? null,
    createdAt: stored.createdAt || now,
    updatedAt: stored.updatedAt || now,
  };
}

export function toPersistedWorkspace(ws: WorkspaceRecord): PersistedWorkspaceRef {
  return { ...ws };
}

function withoutTrailingSlash(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed === '' && path.startsWith('/') ? '/' : trimmed;
}

/** Root paths are POSIX paths: case-sensitive, "/" only, a trailing "/" ignored. */
export function sameRootPath(a: string, b: string): boolean {
  return withoutTrailingSlash(a) === withoutTrailingSlash(b);
}

/** True when `path` is `root` or lies inside it. */
export function isInsideRoot(path: string, root: string): boolean {
  const r = withoutTrailingSlash(root);
  const p = withoutTrailingSlash(path);
  return p === r || p.startsWith(r === '/' ? '/' : `${r}/`);
}

export const TITLE_SEPARATOR = '·';
const NUMBERED_SUFFIX = /\s+·\s+(\d+)$/;

/** The base of a numbered title ("api · 2" gives "api") and its number, or null for none. */
export function splitNumberedTitle(title: string): { base: string; number: number | null } {
  const match = NUMBERED_SUFFIX.exec(title);
  if (!match) return { base: title, number: null };
  return { base: title.slice(0, match.index), number: Number(match[1]) };
}

/** A tab's title after its workspace's rename: a title made from the old name follows it. */
export function retitled(title: string, oldName: string, newName: string): string {
  if (title.trim() === '' || title === oldName) return newName;
  const { base, number } = splitNumberedTitle(title);
  if (number !== null && base === oldName) return `${newName} ${TITLE_SEPARATOR} ${number}`;
  return title;
}

export function numberedTitle(title: string, inUse: string[]): string {
  const { base } = splitNumberedTitle(title);
  const used = new Set(inUse);
  for (let n = 2; ; n += 1) {
    const candidate = `${base} ${TITLE_SEPARATOR} ${n}`;
    if (!used.has(candidate)) return candidate;
  }
}

/** A note of the application in the conversation. */
export function systemNote(
  cliId: string | null,
  text: string,
  exitCode: number | null = null,
  transportKind: string | null = null,
  id: string = makeRecordId('msg'),
): ChatMessage {
  return {
    id,
    role: 'system',
    cliId,
    timestamp: nowIso(),
    content: text,
    rawContent: text,
    transportKind,
    blocks: null,
    isStreaming: false,
    durationMs: null,
    exitCode,
  };
}
