// What a turn sends, read from the tab (its draft or the given text, attachments, agent and CLI),
// and the two messages it adds to the conversation.

import type { PersistedChatAttachment, SelectedCustomAgent } from '../../bridge/types';
import { copyAttachments, isImageAttachment, promptWithFileReferences } from '../../chat/attachments';
import type { PageState } from '../pageTypes';
import {
  makeRecordId,
  nowIso,
  resolveCli,
  resolveSelectedAgent,
  transportKindOf,
  type ChatMessage,
  type TerminalTabRecord,
  type WorkspaceRecord,
} from '../records';
import { appendAgentRoleSection, isGoalCommand } from './chatTurnText';
import type { SendOverrides } from './state';
import { orchestrationCli } from '../../clis';

/** What a turn sends: read from the tab, its draft or the given text, and the overrides. */
export interface TurnPlan {
  tab: TerminalTabRecord;
  workspace: WorkspaceRecord;
  previousMessages: ChatMessage[];
  selectedCli: string;
  cli: string;
  sendsDraft: boolean;
  typed: string;
  attachments: PersistedChatAttachment[];
  display: string;
  agent: SelectedCustomAgent | null;
  prompt: string;
  imageSources: string[];
}

export function planTurn(
  s: PageState,
  tabId: string,
  text: string | null | undefined,
  overrides: SendOverrides,
) {
  const tab = s.terminalTabs.find((t) => t.id === tabId);
  const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
  const session = tab && s.chatSessions[tabId];
  if (!tab || !workspace || !session) return null;
  const selectedCli = overrides.cliIdOverride || tab.selectedCli;
  const sendsDraft = text === null || text === undefined;
  const typed = (sendsDraft ? tab.draftPrompt : text).trim();
  const goal = isGoalCommand(selectedCli, typed);
  const attachments = goal
    ? []
    : (copyAttachments(overrides.attachmentsOverride ?? tab.draftAttachments) ?? []);
  const display = goal ? typed : promptWithFileReferences(typed, attachments);
  const agent = resolveSelectedAgent(
    overrides.selectedAgentOverride ?? tab.selectedAgent,
    s.settings?.customAgents,
  );
  const plan: TurnPlan = {
    tab,
    workspace,
    previousMessages: session.messages,
    selectedCli,
    cli: resolveCli(selectedCli, workspace.activeAgent),
    sendsDraft,
    typed,
    attachments,
    display,
    agent,
    prompt: goal ? typed : appendAgentRoleSection(display, agent),
    imageSources: attachments.filter((a) => isImageAttachment(a)).map((a) => a.source),
  };
  return plan;
}

/** The user's message and the streaming reply a turn adds. */
export function turnMessages(plan: TurnPlan, auto: boolean): [ChatMessage, ChatMessage] {
  const { cli, tab, prompt } = plan;
  const now = nowIso();
  const transport = tab.transportSessions[cli] ?? null;
  const kind = auto ? null : (transport?.kind ?? transportKindOf(cli));
  const userMessage: ChatMessage = {
    id: makeRecordId('msg'),
    role: 'user',
    cliId: auto ? null : cli,
    selectedAgent: plan.agent,
    timestamp: now,
    content: plan.display,
    rawContent: prompt,
    transportKind: kind,
    blocks: null,
    attachments: copyAttachments(plan.attachments),
    isStreaming: false,
    durationMs: null,
    exitCode: null,
  };
  const assistantMessage: ChatMessage = {
    id: makeRecordId('msg'),
    role: 'assistant',
    cliId: auto ? orchestrationCli : cli,
    timestamp: now,
    content: '',
    rawContent: '',
    contentFormat: 'plain',
    transportKind: auto ? 'claude-cli' : kind,
    blocks: auto
      ? [
          {
            kind: 'orchestrationPlan',
            title: 'Auto orchestration by Claude',
            goal: prompt,
            summary: 'Preparing the execution plan.',
            status: 'planning',
          },
        ]
      : null,
    isStreaming: true,
    durationMs: null,
    exitCode: null,
  };
  return [userMessage, assistantMessage];
}
