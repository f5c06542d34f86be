// The native commands that run a turn: the auto orchestration, or the chosen CLI with its thread
// and a ready hand-over; a turn that does not start shows why.

import type { AgentTransportSession } from '../../bridge/types';
import { resetTransportSession } from '../records';
import { failureText, type StoreKit } from '../storeKit';
import { recentTurnsFor } from './chatContext';
import { withHandoffSummary } from './chatTurnText';
import type { SessionKit } from './sessions';
import type { TurnPlan } from './turnPlan';
import { AUTO_FAILED_TEXT, SEND_FAILED_TEXT, TAB_TURN_RUNNING, turnFailedText } from './turnTexts';

/** The native side refused the turn because its tab runs another (started from another page). */
function refusedAsBusy(error: unknown): boolean {
  return failureText(error).includes(TAB_TURN_RUNNING);
}
import { orchestrationCli } from '../../clis';

export function createTurnSenders(
  kit: StoreKit,
  sessions: SessionKit,
  failTurn: (tabId: string, assistantId: string, text: string) => void,
  queueInstead: (tabId: string, plan: TurnPlan) => void,
) {
  const { bridge, get } = kit;
  const { updateTab, renameMessage } = sessions;

  const runAuto = async (tabId: string, plan: TurnPlan, assistantId: string) => {
    const { tab, workspace } = plan;
    try {
      const id = await bridge.runAutoOrchestration({
        terminalTabId: tabId,
        workspaceId: workspace.id,
        assistantMessageId: assistantId,
        prompt: plan.prompt,
        projectRoot: workspace.rootPath,
        projectName: workspace.name,
        recentTurns: recentTurnsFor(orchestrationCli, plan.previousMessages),
        planMode: tab.planMode,
        fastMode: tab.fastMode,
        effortLevel: tab.effortLevel,
        modelOverrides: tab.modelOverrides,
        permissionOverrides: tab.permissionOverrides,
      });
      if (typeof id === 'string' && id) renameMessage(tabId, assistantId, id);
    } catch (error) {
      if (refusedAsBusy(error)) queueInstead(tabId, plan);
      else failTurn(tabId, assistantId, turnFailedText(AUTO_FAILED_TEXT, error));
    }
  };

  /** Sends to the CLI; a send that fails with a stored thread is tried once more without it. */
  const sendToCli = async (tabId: string, plan: TurnPlan, assistantId: string) => {
    const { tab, workspace, cli, prompt } = plan;
    const transport: AgentTransportSession | null = tab.transportSessions[cli] ?? null;
    const handoff = tab.handoff;
    const usesHandoff =
      handoff?.status === 'ready' && handoff.toCli === cli && Boolean(handoff.summary?.trim());
    const request = {
      cliId: cli,
      terminalTabId: tabId,
      workspaceId: workspace.id,
      assistantMessageId: assistantId,
      prompt: usesHandoff && handoff?.summary ? withHandoffSummary(handoff.summary, prompt) : prompt,
      projectRoot: workspace.rootPath,
      projectName: workspace.name,
      recentTurns: recentTurnsFor(cli, plan.previousMessages),
      writeMode: !tab.planMode,
      planMode: tab.planMode,
      fastMode: tab.fastMode,
      effortLevel: tab.effortLevel,
      modelOverride: tab.modelOverrides[cli] ?? null,
      permissionOverride: tab.permissionOverrides[cli] ?? null,
      imageAttachments: plan.imageSources.length > 0 ? plan.imageSources : null,
      transportSession: transport,
    };
    let answeredId: string;
    try {
      try {
        answeredId = await bridge.sendChatMessage(request);
      } catch (error) {
        if (!transport?.threadId || refusedAsBusy(error)) throw error;
        updateTab(tabId, (t) => {
          const existing = t.transportSessions[cli];
          if (!existing) return t;
          return {
            ...t,
            transportSessions: { ...t.transportSessions, [cli]: resetTransportSession(existing) },
          };
        });
        kit.saveNow();
        answeredId = await bridge.sendChatMessage({ ...request, transportSession: null });
      }
    } catch (error) {
      if (refusedAsBusy(error)) {
        queueInstead(tabId, plan);
        return;
      }
      // The reason says what to do (a folder that went, a CLI not found); the bare text would not.
      failTurn(tabId, assistantId, turnFailedText(SEND_FAILED_TEXT, error));
      return;
    }
    if (typeof answeredId === 'string' && answeredId) renameMessage(tabId, assistantId, answeredId);
    if (usesHandoff && handoff) {
      const current = get().terminalTabs.find((t) => t.id === tabId);
      if (current?.handoff?.id === handoff.id) {
        updateTab(tabId, (t) => (t.handoff ? { ...t, handoff: { ...t.handoff, status: 'consumed' } } : t));
        kit.saveNow();
      }
    }
  };

  return { runAuto, sendToCli };
}
