// Workspace and tab actions: opening and removing workspaces, the tabs on them, the tab's CLI with
// its hand-over, drafts and open file previews.

import type { PersistedChatAttachment } from '../bridge/types';
import { chooseWorkspaceFolder } from '../folderChooser';
import { buildAttachment, copyAttachments } from '../chat/attachments';
import { handoverFactsOf, recentTurnsFor, withTabSubagents, workingMemoryOf } from './chatContext';
import {
  defaultCliForNewTabs,
  isInsideRoot,
  makeRecordId,
  newSession,
  normalizeSelectedAgent,
  normalizeTab,
  normalizeTransportSession,
  normalizeWorkspace,
  nowIso,
  numberedTitle,
  resetTransportSession,
  resolveCli,
  sameRootPath,
  splitNumberedTitle,
  systemNote,
  TITLE_SEPARATOR,
  type ChatSessionRecord,
  type TerminalTabRecord,
  type WorkspaceRecord,
} from './records';
import { without, type StoreKit } from './storeKit';
import type { ChatFilePreviewState, PageState, WorkspaceTabActions } from './pageTypes';

const SESSION_PAGE = 500;

export function normalizePreviewPath(path: string): string {
  return path.replaceAll('\\', '/').replace(/^\/+/, '').trim();
}

export function defaultPreviewMode(path: string): 'code' | 'preview' {
  return /\.mdx?$/i.test(path) ? 'preview' : 'code';
}

function attachmentIdentity(att: PersistedChatAttachment): string {
  const source = att.source.startsWith('data:') ? att.source : att.source.toLowerCase();
  return `${att.kind}:${source}`;
}

/** The tab's per-tab page state removed: its session, queued message, plan, subagents, previews. */
function dropTabState(s: PageState, tabIds: string[]): Partial<PageState> {
  let { chatSessions, queuedChatByTab, livePlanByTab, tabSubagentsByTab, chatFilePreviewsByTab } = s;
  for (const id of tabIds) {
    chatSessions = without(chatSessions, id);
    queuedChatByTab = without(queuedChatByTab, id);
    livePlanByTab = without(livePlanByTab, id);
    tabSubagentsByTab = without(tabSubagentsByTab, id);
    chatFilePreviewsByTab = without(chatFilePreviewsByTab, id);
  }
  return { chatSessions, queuedChatByTab, livePlanByTab, tabSubagentsByTab, chatFilePreviewsByTab };
}

function retitled(title: string, oldName: string, newName: string): string {
  if (title.trim() === '' || title === oldName) return newName;
  const { base, number } = splitNumberedTitle(title);
  if (number !== null && base === oldName) return `${newName} ${TITLE_SEPARATOR} ${number}`;
  return title;
}

export function createWorkspaceTabActions(kit: StoreKit): WorkspaceTabActions {
  const { bridge, get, set } = kit;

  const activeTab = (s: PageState) => s.terminalTabs.find((t) => t.id === s.activeTerminalTabId);

  /** Adds a workspace (when new), a tab and its session; the tab becomes active and is saved. */
  const addTab = (
    workspace: WorkspaceRecord,
    isNew: boolean,
    tab: TerminalTabRecord,
    session: ChatSessionRecord,
  ) => {
    set((s) => {
      const workspaces = isNew ? [...s.workspaces, workspace] : s.workspaces;
      const terminalTabs = [...s.terminalTabs, tab];
      return {
        workspaces,
        terminalTabs,
        activeTerminalTabId: tab.id,
        chatSessions: { ...s.chatSessions, [tab.id]: session },
        appState: kit.reproject(s, { workspaces, terminalTabs, activeTerminalTabId: tab.id }),
      };
    });
    kit.saveNow();
    kit.queueSeed(tab.id, session, session.messages);
  };

  const updateTabs = (
    change: (tab: TerminalTabRecord) => TerminalTabRecord,
    extra: Partial<PageState> = {},
  ) => {
    set((s) => {
      const terminalTabs = s.terminalTabs.map(change);
      return { terminalTabs, ...extra, appState: kit.reproject(s, { terminalTabs }) };
    });
  };

  const updatePreviews = (
    tabId: string,
    change: (p: ChatFilePreviewState | undefined) => ChatFilePreviewState | null | undefined,
  ) => {
    set((s) => {
      const current = s.chatFilePreviewsByTab[tabId];
      const next = change(current);
      if (next === undefined) return {};
      if (next === null) return { chatFilePreviewsByTab: without(s.chatFilePreviewsByTab, tabId) };
      return { chatFilePreviewsByTab: { ...s.chatFilePreviewsByTab, [tabId]: next } };
    });
  };

  const actions: WorkspaceTabActions = {
    async openWorkspaceFolder() {
      const picked = await chooseWorkspaceFolder(bridge);
      if (!picked) return;
      const existing = get().workspaces.find((w) => sameRootPath(w.rootPath, picked.rootPath));
      if (existing) {
        actions.createTerminalTab(existing.id);
        return;
      }
      const workspace = normalizeWorkspace({ rootPath: picked.rootPath, name: picked.name });
      const tab = normalizeTab({}, workspace, defaultCliForNewTabs(get().settings));
      addTab(workspace, true, tab, newSession(tab, workspace));
      await get().loadGitPanel(workspace.id, workspace.rootPath);
    },

    async addRemoteWorkspace({ name, remotePath, connectionId, locationLabel }) {
      const path = remotePath.trim();
      const connection = connectionId.trim();
      if (!path || !connection) return null;
      const existing = get().workspaces.find(
        (w) => w.locationKind === 'ssh' && w.connectionId === connection && w.remotePath === path,
      );
      if (existing) {
        actions.createTerminalTab(existing.id);
        return existing.id;
      }
      const workspace = normalizeWorkspace({
        rootPath: path,
        remotePath: path,
        name: name?.trim() || undefined,
        locationKind: 'ssh',
        connectionId: connection,
        locationLabel: locationLabel ?? null,
        branch: 'workspace',
      });
      const tab = normalizeTab({}, workspace, defaultCliForNewTabs(get().settings));
      addTab(workspace, true, tab, newSession(tab, workspace));
      void get().loadGitPanel(workspace.id, workspace.rootPath);
      return workspace.id;
    },

    createTerminalTab(workspaceId) {
      const s = get();
      const active = activeTab(s);
      const workspace =
        s.workspaces.find((w) => w.id === workspaceId) ??
        s.workspaces.find((w) => w.id === active?.workspaceId) ??
        s.workspaces[0];
      if (!workspace) return;
      const tab = normalizeTab(
        {
          title: workspace.name,
          selectedCli: active?.selectedCli,
          selectedAgent: active?.selectedAgent ?? null,
        },
        workspace,
        defaultCliForNewTabs(s.settings),
      );
      addTab(workspace, false, tab, newSession(tab, workspace));
    },

    cloneTerminalTab(tabId) {
      const s = get();
      const source = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      if (!source || source.status === 'streaming') return;
      if (s.chatSessions[source.id]?.messagesPending) {
        // A clone copies the whole conversation: its stored messages are read first.
        void get()
          .hydrateTerminalSession(source.id)
          .then(() => {
            if (!get().chatSessions[source.id]?.messagesPending) get().cloneTerminalTab(source.id);
          });
        return;
      }
      const workspace = s.workspaces.find((w) => w.id === source.workspaceId);
      const sourceSession = s.chatSessions[source.id];
      if (!workspace || !sourceSession) return;
      const title = numberedTitle(
        source.title || workspace.name,
        s.terminalTabs.map((t) => t.title),
      );
      const tab = normalizeTab(
        {
          title,
          selectedCli: source.selectedCli,
          selectedAgent: source.selectedAgent,
          planMode: source.planMode,
          fastMode: source.fastMode,
          effortLevel: source.effortLevel,
          modelOverrides: source.modelOverrides,
          permissionOverrides: source.permissionOverrides,
          toolApprovalMode: 'manual',
          status: 'idle',
        },
        workspace,
      );
      const session = newSession(tab, workspace);
      session.messages = sourceSession.messages
        .filter((m) => !m.isStreaming)
        .map((m) => ({
          ...m,
          id: makeRecordId('msg'),
          blocks: m.blocks ? structuredClone(m.blocks) : m.blocks,
          attachments: copyAttachments(m.attachments),
          isStreaming: false,
        }));
      addTab(workspace, false, tab, session);
    },

    reorderTerminalTabs(fromId, toId) {
      if (!fromId || !toId || fromId === toId) return;
      const tabs = get().terminalTabs;
      const from = tabs.findIndex((t) => t.id === fromId);
      const to = tabs.findIndex((t) => t.id === toId);
      if (from < 0 || to < 0) return;
      const terminalTabs = [...tabs];
      const [moved] = terminalTabs.splice(from, 1);
      terminalTabs.splice(to, 0, moved);
      set((s) => ({ terminalTabs, appState: kit.reproject(s, { terminalTabs }) }));
      kit.saveNow();
    },

    closeTerminalTab(tabId) {
      const s = get();
      if (s.terminalTabs.length <= 1 || !s.terminalTabs.some((t) => t.id === tabId)) return;
      set((st) => {
        const terminalTabs = st.terminalTabs.filter((t) => t.id !== tabId);
        const activeTerminalTabId =
          st.activeTerminalTabId === tabId
            ? terminalTabs[terminalTabs.length - 1].id
            : st.activeTerminalTabId;
        return {
          ...dropTabState(st, [tabId]),
          terminalTabs,
          activeTerminalTabId,
          appState: kit.reproject(st, { terminalTabs, activeTerminalTabId }),
        };
      });
      kit.saveNow();
      kit.enqueue(() => bridge.deleteChatSessionByTab(tabId));
      void bridge.setTabToolApprovalMode(tabId, 'manual').catch(() => {});
    },

    async deleteWorkspace(workspaceId) {
      const workspace = get().workspaces.find((w) => w.id === workspaceId);
      if (!workspace) return;
      const tabIds = get()
        .terminalTabs.filter((t) => t.workspaceId === workspaceId)
        .map((t) => t.id);
      try {
        // Only sessions run in this workspace's folder go with it; other projects' history stays.
        const ids = new Set<string>();
        let cursor: string | null = null;
        for (;;) {
          const page = await bridge.listWorkspaceSessions(workspaceId, {
            query: { status: 'all' },
            cursor,
            limit: SESSION_PAGE,
          });
          for (const item of (page?.data as { sessionId?: unknown; cwd?: unknown }[] | undefined) ?? []) {
            if (
              typeof item.sessionId === 'string' &&
              typeof item.cwd === 'string' &&
              isInsideRoot(item.cwd, workspace.rootPath)
            )
              ids.add(item.sessionId);
          }
          const next = page?.nextCursor;
          if (typeof next !== 'string' || next === '') break;
          cursor = next;
        }
        if (ids.size > 0) await bridge.deleteWorkspaceSessions(workspaceId, [...ids]);
      } catch {
        // The history clean-up is best effort; the workspace goes either way.
      }
      await Promise.allSettled(
        tabIds.flatMap((id) => [
          bridge.closePtySession(id),
          bridge.deleteChatSessionByTab(id),
          bridge.setTabToolApprovalMode(id, 'manual'),
        ]),
      );
      set((s) => {
        const workspaces = s.workspaces.filter((w) => w.id !== workspaceId);
        const terminalTabs = s.terminalTabs.filter((t) => t.workspaceId !== workspaceId);
        const activeTerminalTabId =
          s.activeTerminalTabId && tabIds.includes(s.activeTerminalTabId)
            ? (terminalTabs[terminalTabs.length - 1]?.id ?? null)
            : s.activeTerminalTabId;
        return {
          ...dropTabState(s, tabIds),
          workspaces,
          terminalTabs,
          activeTerminalTabId,
          gitPanelsByWorkspace: without(s.gitPanelsByWorkspace, workspaceId),
          gitCommitMessageByWorkspace: without(s.gitCommitMessageByWorkspace, workspaceId),
          gitCommitLoadingByWorkspace: without(s.gitCommitLoadingByWorkspace, workspaceId),
          gitCommitErrorByWorkspace: without(s.gitCommitErrorByWorkspace, workspaceId),
          appState: kit.reproject(s, { workspaces, terminalTabs, activeTerminalTabId }),
        };
      });
      kit.saveNow();
    },

    renameWorkspace(workspaceId, name) {
      const workspace = get().workspaces.find((w) => w.id === workspaceId);
      if (!workspace) return;
      const trimmed = name.trim();
      const customName = trimmed && trimmed !== workspace.defaultName ? trimmed : null;
      const newName = customName ?? workspace.defaultName;
      if (newName === workspace.name && customName === workspace.customName) return;
      const oldName = workspace.name;
      set((s) => {
        const workspaces = s.workspaces.map((w) =>
          w.id === workspaceId ? { ...w, customName, name: newName } : w,
        );
        const terminalTabs = s.terminalTabs.map((t) =>
          t.workspaceId === workspaceId ? { ...t, title: retitled(t.title, oldName, newName) } : t,
        );
        const chatSessions = { ...s.chatSessions };
        for (const [id, session] of Object.entries(chatSessions)) {
          if (session.workspaceId === workspaceId) chatSessions[id] = { ...session, projectName: newName };
        }
        return {
          workspaces,
          terminalTabs,
          chatSessions,
          appState: kit.reproject(s, { workspaces, terminalTabs }),
        };
      });
      kit.saveNow();
    },

    async setActiveTerminalTab(tabId) {
      const now = nowIso();
      set((s) => {
        const terminalTabs = s.terminalTabs.map((t) => (t.id === tabId ? { ...t, lastActiveAt: now } : t));
        return {
          terminalTabs,
          activeTerminalTabId: tabId,
          appState: kit.reproject(s, { terminalTabs, activeTerminalTabId: tabId }),
        };
      });
      kit.saveNow();
      await get().hydrateTerminalSession(tabId);
    },

    resetTerminalTabSession(tabId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
      if (!tab || !workspace || tab.status === 'streaming') return;
      const reset: TerminalTabRecord = {
        ...tab,
        toolApprovalMode: 'manual',
        transportSessions: {},
        contextBoundariesByCli: {},
        draftPrompt: '',
        draftAttachments: [],
        status: 'idle',
        lastActiveAt: nowIso(),
      };
      const session = newSession(reset, workspace);
      set((st) => {
        const dropped = dropTabState(st, [tab.id]);
        const terminalTabs = st.terminalTabs.map((t) => (t.id === tab.id ? reset : t));
        return {
          ...dropped,
          chatSessions: { ...dropped.chatSessions, [tab.id]: session },
          terminalTabs,
          appState: kit.reproject(st, { terminalTabs }),
        };
      });
      kit.saveNow();
      kit.enqueue(() => bridge.deleteChatSessionByTab(tab.id));
      kit.queueSeed(tab.id, session, session.messages);
      void bridge.setTabToolApprovalMode(tab.id, 'manual').catch(() => {});
    },

    resetCliTransportSession(cliId, tabId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      const session = tab && s.chatSessions[tab.id];
      if (!tab || !session || tab.status === 'streaming') return;
      const label = cliId.charAt(0).toUpperCase() + cliId.slice(1);
      const note = systemNote(cliId, `${label} session restarted for this tab.`);
      const existing = tab.transportSessions[cliId];
      const next: ChatSessionRecord = {
        ...session,
        messages: [...session.messages, note],
        updatedAt: note.timestamp,
      };
      set((st) => {
        const terminalTabs = st.terminalTabs.map((t) =>
          t.id === tab.id
            ? {
                ...t,
                transportSessions: {
                  ...t.transportSessions,
                  [cliId]: existing ? resetTransportSession(existing) : normalizeTransportSession(cliId, {}),
                },
                contextBoundariesByCli: {
                  ...t.contextBoundariesByCli,
                  [cliId]: {
                    lastSeenMessageId: null,
                    lastSeenAt: null,
                    lastCompactedSummaryVersion: null,
                    workingMemorySnapshot: null,
                  },
                },
              }
            : t,
        );
        const livePlanByTab =
          st.livePlanByTab[tab.id]?.cliId === cliId ? without(st.livePlanByTab, tab.id) : st.livePlanByTab;
        const tabSubagentsByTab = withTabSubagents(st.tabSubagentsByTab, tab.id, next.messages);
        return {
          terminalTabs,
          chatSessions: { ...st.chatSessions, [tab.id]: next },
          livePlanByTab,
          tabSubagentsByTab,
          appState: kit.reproject(st, { terminalTabs }),
        };
      });
      kit.saveNow();
      kit.queueSeed(tab.id, next, [note]);
    },

    async setTabSelectedCli(tabId, cli) {
      // Whether a hand-over is due, and what it carries, depends on the whole conversation.
      if (get().chatSessions[tabId]?.messagesPending) await get().hydrateTerminalSession(tabId);
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === tabId);
      if (!tab) return;
      const workspace = s.workspaces.find((w) => w.id === tab.workspaceId);
      const session = s.chatSessions[tabId];
      const current = resolveCli(tab.selectedCli, workspace ? workspace.activeAgent : 'codex');
      const target = cli === 'auto' ? null : cli;
      const needsHandoff =
        Boolean(workspace && session && target && target !== current) &&
        (session?.messages ?? []).some(
          (m) => (m.role === 'user' || m.role === 'assistant') && m.cliId === current,
        );
      const handoffId = needsHandoff ? makeRecordId('handoff') : null;
      set((st) => {
        const terminalTabs = st.terminalTabs.map((t) => {
          if (t.id !== tabId) return t;
          const next: TerminalTabRecord = { ...t, selectedCli: cli };
          if (target && target !== current) {
            const existing = t.transportSessions[target];
            next.transportSessions = {
              ...t.transportSessions,
              [target]: existing ? resetTransportSession(existing) : normalizeTransportSession(target, {}),
            };
          }
          next.handoff =
            handoffId && target
              ? {
                  id: handoffId,
                  status: 'preparing',
                  fromCli: current,
                  toCli: target,
                  summary: null,
                  error: null,
                  createdAt: nowIso(),
                }
              : null;
          return next;
        });
        const workspaces =
          cli !== 'auto' && workspace
            ? st.workspaces.map((w) => (w.id === workspace.id ? { ...w, activeAgent: cli } : w))
            : st.workspaces;
        return { terminalTabs, workspaces, appState: kit.reproject(st, { terminalTabs, workspaces }) };
      });
      kit.saveNow();
      if (!handoffId || !workspace || !session || !target) return;
      const facts = handoverFactsOf(session.messages);
      const request = {
        terminalTabId: tabId,
        workspaceId: workspace.id,
        projectRoot: workspace.rootPath,
        projectName: workspace.name,
        fromCli: current,
        toCli: target,
        reason: 'manual-switch',
        latestUserPrompt: facts.latestUserPrompt,
        latestAssistantSummary: facts.latestAssistantSummary,
        relevantFiles: facts.relevantFiles,
        recentTurns: recentTurnsFor(current, session.messages),
        compactedSummaries: session.compactedSummaries.length > 0 ? session.compactedSummaries : null,
        workingMemory: workingMemoryOf(session.messages),
        modelOverride: tab.modelOverrides[current] ?? null,
      };
      const settleHandoff = (change: Partial<NonNullable<TerminalTabRecord['handoff']>>) => {
        const holds = get().terminalTabs.find((t) => t.id === tabId)?.handoff?.id === handoffId;
        if (!holds) return;
        updateTabs((t) => (t.id === tabId && t.handoff ? { ...t, handoff: { ...t.handoff, ...change } } : t));
        kit.saveNow();
      };
      try {
        const answer = await bridge.prepareCliHandoff(request);
        settleHandoff({ status: 'ready', summary: answer.summary, error: null, createdAt: answer.createdAt });
      } catch (error) {
        settleHandoff({ status: 'failed', error: error instanceof Error ? error.message : String(error) });
      }
    },

    clearCliHandoff(tabId) {
      updateTabs((t) => (t.id === tabId ? { ...t, handoff: null } : t));
      kit.saveNow();
    },

    setTabSelectedAgent(tabId, agent) {
      updateTabs((t) => (t.id === tabId ? { ...t, selectedAgent: normalizeSelectedAgent(agent) } : t));
      kit.saveNow();
    },

    setTabDraftPrompt(tabId, text) {
      const tab = get().terminalTabs.find((t) => t.id === tabId);
      if (!tab || tab.draftPrompt === text) return;
      set((s) => ({
        terminalTabs: s.terminalTabs.map((t) => (t.id === tabId ? { ...t, draftPrompt: text } : t)),
      }));
      kit.saveAfterDraftDelay();
    },

    addDraftChatAttachments(tabId, workspaceRoot, picked) {
      const tab = get().terminalTabs.find((t) => t.id === tabId);
      const built = picked
        .map((p) => buildAttachment(p, workspaceRoot))
        .filter((a): a is PersistedChatAttachment => a !== null);
      if (!tab || built.length === 0) return { added: 0, rejected: picked.length };
      const seen = new Set<string>();
      const merged = [...tab.draftAttachments, ...built].filter((att) => {
        const key = attachmentIdentity(att);
        if (seen.has(key)) return false;
        seen.add(key);
        return true;
      });
      const added = merged.length - tab.draftAttachments.length;
      if (added > 0) {
        set((s) => ({
          terminalTabs: s.terminalTabs.map((t) => (t.id === tabId ? { ...t, draftAttachments: merged } : t)),
        }));
        kit.saveAfterDraftDelay();
      }
      return { added: Math.max(added, 0), rejected: Math.max(0, picked.length - Math.max(added, 0)) };
    },

    removeDraftChatAttachment(tabId, attachmentId) {
      const tab = get().terminalTabs.find((t) => t.id === tabId);
      if (!tab || !tab.draftAttachments.some((a) => a.id === attachmentId)) return;
      set((s) => ({
        terminalTabs: s.terminalTabs.map((t) =>
          t.id === tabId
            ? { ...t, draftAttachments: t.draftAttachments.filter((a) => a.id !== attachmentId) }
            : t,
        ),
      }));
      kit.saveAfterDraftDelay();
    },

    openChatFilePreview(tabId, rawPath) {
      const path = normalizePreviewPath(rawPath);
      if (!path) return;
      updatePreviews(tabId, (p) => {
        const state = p ?? { openTabs: [], activePath: null, modeByPath: {} };
        return {
          openTabs: state.openTabs.includes(path) ? state.openTabs : [...state.openTabs, path],
          activePath: path,
          modeByPath: { ...state.modeByPath, [path]: state.modeByPath[path] ?? defaultPreviewMode(path) },
        };
      });
    },

    setActiveChatFilePreviewTab(tabId, rawPath) {
      const path = normalizePreviewPath(rawPath);
      updatePreviews(tabId, (p) =>
        p && p.openTabs.includes(path) && p.activePath !== path ? { ...p, activePath: path } : undefined,
      );
    },

    closeChatFilePreviewTab(tabId, rawPath) {
      const path = normalizePreviewPath(rawPath);
      updatePreviews(tabId, (p) => {
        if (!p || !p.openTabs.includes(path)) return undefined;
        const openTabs = p.openTabs.filter((x) => x !== path);
        if (openTabs.length === 0) return null;
        const modeByPath = without(p.modeByPath, path);
        const activePath = p.activePath === path ? openTabs[openTabs.length - 1] : p.activePath;
        return { openTabs, activePath, modeByPath };
      });
    },

    setChatFilePreviewMode(tabId, rawPath, mode) {
      const path = normalizePreviewPath(rawPath);
      updatePreviews(tabId, (p) =>
        p && p.openTabs.includes(path) && p.modeByPath[path] !== mode
          ? { ...p, modeByPath: { ...p.modeByPath, [path]: mode } }
          : undefined,
      );
    },

    clearChatFilePreview(tabId) {
      updatePreviews(tabId, (p) => (p ? null : undefined));
    },
  };
  return actions;
}
