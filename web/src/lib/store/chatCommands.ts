// Chat commands and approvals: notes in the conversation, deleting a message, the slash commands
// the page answers itself, the tab's plan and approval modes, and answers to approval and routing
// requests.

import type { ChatMessageBlock, JsonObject } from '../bridge/types';
import { helpText, type AcpCommand } from '../chat/slashCommands';
import { withTabSubagents } from './chatContext';
import {
  systemNote,
  nowIso,
  resolveCli,
  transportKindOf,
  type ChatMessage,
  type TerminalTabRecord,
} from './records';
import { failureText, without, type StoreKit } from './storeKit';
import type { ChatCommandActions, PageState } from './pageTypes';

export type { AcpCommand };

export const NOT_PENDING_NOTE = 'Approval request was no longer pending.';
export const AUTO_ROUTE_CANCELLED_NOTE = 'Auto routing cancelled.';
const EFFORT_LEVELS = ['low', 'medium', 'high', 'max'];

const note = systemNote;

const onOff = (on: boolean) => (on ? 'ON' : 'OFF');

function approvalState(decision: string): string {
  if (decision === 'allowAlways') return 'approvedAlways';
  if (decision === 'allowOnce') return 'approved';
  return 'denied';
}

function routeState(action: string): string {
  if (action === 'run') return 'accepted';
  if (action === 'switch') return 'switched';
  return 'cancelled';
}

export function createChatCommandActions(kit: StoreKit): ChatCommandActions {
  const { bridge, get, set } = kit;

  const effectiveCli = (s: PageState, tab: TerminalTabRecord) => {
    const workspace = s.workspaces.find((w) => w.id === tab.workspaceId);
    return resolveCli(tab.selectedCli, workspace ? workspace.activeAgent : 'codex');
  };

  /** Appends a note to the tab's session and saves; `queued` also sends it to the native store. */
  const appendNote = (tabId: string, message: ChatMessage, queued: boolean) => {
    const session = get().chatSessions[tabId];
    if (!session) return;
    const next = { ...session, messages: [...session.messages, message], updatedAt: message.timestamp };
    set((s) => ({ chatSessions: { ...s.chatSessions, [tabId]: next } }));
    kit.saveNow();
    if (queued) kit.queueSeed(tabId, next, [message]);
  };

  const updateTab = (tabId: string, change: (t: TerminalTabRecord) => TerminalTabRecord) => {
    set((s) => {
      const terminalTabs = s.terminalTabs.map((t) => (t.id === tabId ? change(t) : t));
      return { terminalTabs, appState: kit.reproject(s, { terminalTabs }) };
    });
    kit.saveNow();
  };

  /** Sets the state of every approval block of the request; answers the tabs and messages touched. */
  const setApprovalState = (requestId: string, state: string) => {
    const tabs: string[] = [];
    const messages: { messageId: string; blocks: ChatMessageBlock[] }[] = [];
    set((s) => {
      const chatSessions = { ...s.chatSessions };
      for (const [tabId, session] of Object.entries(s.chatSessions)) {
        let touched = false;
        const next = session.messages.map((m) => {
          if (!m.blocks?.some((b) => b.kind === 'approvalRequest' && b.requestId === requestId)) return m;
          touched = true;
          const blocks = m.blocks.map((b) =>
            b.kind === 'approvalRequest' && b.requestId === requestId ? { ...b, state } : b,
          );
          messages.push({ messageId: m.id, blocks });
          return { ...m, blocks };
        });
        if (touched) {
          tabs.push(tabId);
          chatSessions[tabId] = { ...session, messages: next };
        }
      }
      return { chatSessions };
    });
    kit.saveNow();
    return { tabs, messages };
  };

  const actions: ChatCommandActions = {
    appendChatSystemMessage(tabId, cliId, text, exitCode = 0) {
      appendNote(tabId, note(cliId, text, exitCode, transportKindOf(cliId)), true);
    },

    deleteChatMessage(tabId, messageId) {
      const session = get().chatSessions[tabId];
      if (session?.messagesPending) {
        // The stored messages are read first, or the read would bring the deleted one back.
        void get()
          .hydrateTerminalSession(tabId)
          .then(() => {
            if (!get().chatSessions[tabId]?.messagesPending) get().deleteChatMessage(tabId, messageId);
          });
        return;
      }
      const message = session?.messages.find((m) => m.id === messageId);
      if (session && message && !message.isStreaming) {
        const next = {
          ...session,
          messages: session.messages.filter((m) => m.id !== messageId),
          updatedAt: nowIso(),
        };
        set((s) => {
          return {
            chatSessions: { ...s.chatSessions, [tabId]: next },
            livePlanByTab:
              s.livePlanByTab[tabId]?.messageId === messageId
                ? without(s.livePlanByTab, tabId)
                : s.livePlanByTab,
            tabSubagentsByTab: withTabSubagents(s.tabSubagentsByTab, tabId, next.messages),
          };
        });
        kit.saveNow();
      }
      kit.enqueue(() => bridge.deleteChatMessage({ terminalTabId: tabId, messageId }));
    },

    togglePlanMode(tabId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      if (!tab) return;
      const planMode = !tab.planMode;
      updateTab(tab.id, (t) => ({ ...t, planMode }));
      appendNote(tab.id, note(effectiveCli(s, tab), `Plan mode: ${onOff(planMode)}`, 0, null), true);
    },

    async setTabToolApprovalMode(tabId, mode) {
      const tab = get().terminalTabs.find((t) => t.id === tabId);
      if (!tab) return;
      const previous = tab.toolApprovalMode ?? 'manual';
      if (previous === mode) return;
      updateTab(tabId, (t) => ({ ...t, toolApprovalMode: mode }));
      try {
        await bridge.setTabToolApprovalMode(tabId, mode);
      } catch (error) {
        updateTab(tabId, (t) => ({ ...t, toolApprovalMode: previous }));
        const current = get().terminalTabs.find((t) => t.id === tabId) ?? tab;
        appendNote(
          tabId,
          note(
            effectiveCli(get(), current),
            `Failed to update tool approval mode: ${failureText(error)}`,
            1,
            null,
          ),
          false,
        );
      }
    },

    async respondAssistantApproval(requestId, decision) {
      const s = get();
      const active = s.terminalTabs.find((t) => t.id === s.activeTerminalTabId);
      const activeCli = active ? effectiveCli(s, active) : 'codex';
      const { tabs, messages } = setApprovalState(requestId, approvalState(decision));
      // Request ids are unique, so only the tab that asked turns "auto".
      const turnedAuto = decision === 'allowAlways' ? tabs : [];
      for (const tabId of turnedAuto) updateTab(tabId, (t) => ({ ...t, toolApprovalMode: 'auto' }));
      for (const request of messages) kit.enqueue(() => bridge.updateChatMessageBlocks(request));
      const undo = (text: string) => {
        setApprovalState(requestId, 'pending');
        for (const tabId of turnedAuto) updateTab(tabId, (t) => ({ ...t, toolApprovalMode: 'manual' }));
        if (active) appendNote(active.id, note(activeCli, text, 1, null), false);
      };
      try {
        const applied = await bridge.respondAssistantApproval(requestId, decision);
        if (!applied) undo(NOT_PENDING_NOTE);
      } catch (error) {
        undo(`Failed to send approval response: ${failureText(error)}`);
      }
    },

    async respondAutoRoute(tabId, action) {
      const session = get().chatSessions[tabId];
      if (!session) return;
      const isOpen = (b: ChatMessageBlock) =>
        b.kind === 'autoRoute' && (b.state === undefined || b.state === null || b.state === 'pending');
      const message = [...session.messages]
        .reverse()
        .find((m) => m.role === 'assistant' && !m.isStreaming && (m.blocks ?? []).some(isOpen));
      if (!message) return;
      const targetCli = String((message.blocks ?? []).find(isOpen)?.targetCli ?? '');
      const state = routeState(action);
      const blocks = (message.blocks ?? []).map((b) => (b.kind === 'autoRoute' ? { ...b, state } : b));
      set((s) => {
        const current = s.chatSessions[tabId];
        if (!current) return {};
        return {
          chatSessions: {
            ...s.chatSessions,
            [tabId]: {
              ...current,
              messages: current.messages.map((m) => (m.id === message.id ? { ...m, blocks } : m)),
              updatedAt: nowIso(),
            },
          },
        };
      });
      kit.saveNow();
      kit.enqueue(() => bridge.updateChatMessageBlocks({ messageId: message.id, blocks }));
      const target = targetCli as 'codex' | 'claude' | 'gemini';
      if (action === 'run') {
        await get().setTabSelectedCli(tabId, target);
        await get().sendChatMessage(tabId, message.content);
      } else if (action === 'switch') {
        await get().setTabSelectedCli(tabId, target);
        actions.appendChatSystemMessage(tabId, targetCli, `Switched to ${targetCli}.`);
      } else {
        actions.appendChatSystemMessage(tabId, targetCli, AUTO_ROUTE_CANCELLED_NOTE);
      }
    },

    async executeAcpCommand(command, tabId) {
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === (tabId ?? s.activeTerminalTabId));
      const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
      if (!tab || !workspace) return;
      const cli = effectiveCli(s, tab);
      const say = (text: string, exitCode = 0) =>
        actions.appendChatSystemMessage(tab.id, cli, text, exitCode);
      const arg = (command.args[0] ?? '').trim();
      // The model the tab's next turn runs: its override, else the one its CLI session reported.
      const model = tab.modelOverrides[cli] ?? (tab.transportSessions[cli]?.model || 'default');
      const setOverride = (key: 'modelOverrides' | 'permissionOverrides', value: string) =>
        updateTab(tab.id, (t) => ({ ...t, [key]: { ...t[key], [cli]: value } }));
      switch (command.kind) {
        case 'plan':
          actions.togglePlanMode(tab.id);
          return;
        case 'goal':
          say('Use /goal directly in a Codex conversation.', 1);
          return;
        case 'model':
          if (!arg) say(`Current model for ${cli}: ${model}`);
          else {
            setOverride('modelOverrides', arg);
            say(`Model for ${cli} set to: ${arg}`);
          }
          return;
        case 'permissions':
          if (!arg) say(`Current permission mode for ${cli}: ${tab.permissionOverrides[cli] ?? 'default'}`);
          else {
            setOverride('permissionOverrides', arg);
            say(`Permission mode for ${cli} set to: ${arg}`);
          }
          return;
        case 'effort':
          if (!arg) say(`Current effort level: ${tab.effortLevel ?? 'default'}`);
          else if (!EFFORT_LEVELS.includes(arg))
            say(`Invalid effort level '${arg}'. Valid: low, medium, high, max`, 1);
          else {
            updateTab(tab.id, (t) => ({ ...t, effortLevel: arg }));
            say(`Effort level set to: ${arg}`);
          }
          return;
        case 'fast': {
          const wanted = arg.toLowerCase();
          const fastMode = wanted === 'on' ? true : wanted === 'off' ? false : !tab.fastMode;
          updateTab(tab.id, (t) => ({ ...t, fastMode }));
          appendNote(tab.id, note(cli, `Fast mode: ${onOff(fastMode)}`, 0, null), true);
          return;
        }
        case 'status': {
          const agent = s.appState?.agents?.find((a) => a.id === cli);
          say(
            [
              `CLI: ${cli}`,
              `Workspace: ${workspace.name}`,
              `Installed: ${agent?.runtime?.installed ? 'yes' : 'no'}`,
              `Version: ${agent?.runtime?.version || 'unknown'}`,
              `Model: ${model}`,
              `Permission mode: ${tab.permissionOverrides[cli] ?? 'default'}`,
              `Plan mode: ${onOff(tab.planMode)}`,
              `Fast mode: ${onOff(tab.fastMode)}`,
              `Effort: ${tab.effortLevel ?? 'default'}`,
            ].join('\n'),
          );
          return;
        }
        case 'session': {
          const thread = tab.transportSessions[cli]?.threadId?.trim() ?? '';
          say(thread ? `SessionId: ${thread}` : 'No active session.');
          return;
        }
        case 'help':
          say(helpText(cli));
          return;
        case 'diff': {
          const panel = s.gitPanelsByWorkspace[workspace.id];
          const changes = (panel?.recentChanges as { path?: string; status?: string }[] | undefined) ?? [];
          if (!panel || !panel.isGitRepo) say('This workspace is not a Git repository.');
          else if (changes.length === 0) say('No uncommitted changes detected.');
          else say(changes.map((c) => `${(c.status ?? '').padEnd(8)} ${c.path ?? ''}`).join('\n'));
          return;
        }
        default:
          try {
            const answer = await bridge.executeAcpCommand(command as unknown as JsonObject, cli);
            say(String(answer?.output ?? ''), answer?.success ? 0 : 1);
          } catch {
            say(`Error executing /${command.kind}`, 1);
          }
      }
    },
  };
  return actions;
}
