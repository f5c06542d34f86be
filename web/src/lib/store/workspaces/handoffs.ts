// A tab's hand-over to another CLI while the source CLI writes its summary: asking for it, asking
// again after a reload (the native side's own run answers), and cancelling it.

import { handoverFactsOf, recentTurnsFor, workingMemoryOf } from '../chat/chatContext';
import type { ChatSessionRecord, TerminalTabRecord, WorkspaceRecord } from '../records';
import type { StoreKit } from '../storeKit';
import type { TabKit } from './tabKit';
import type { WorkspaceTabActions } from './state';

/** What a cancelled hand-over says, as the native side answers its request. */
export const HANDOFF_CANCELLED = '交接准备已取消。';

/** Why a switch waits while the tab prepares a hand-over, in the native side's words. */
const handoffBusyText = (toCli: string) =>
  `这个标签页正在准备交接给 ${toCli}，请等它完成或先取消，再切换到其他 CLI。`;

/**
 * One hand-over a tab: while one is prepared, the CLI it is for stays the tab's, and a switch to
 * another is refused with a notice (true).
 */
export function refusedWhilePreparing(kit: StoreKit, tab: TerminalTabRecord, cli: string): boolean {
  if (tab.handoff?.status !== 'preparing' || cli === tab.handoff.toCli) return false;
  kit.get().upsertFloatingNotification({
    id: `handoff-busy-${tab.id}`,
    eyebrow: 'Chat',
    title: '暂不能切换 CLI',
    message: handoffBusyText(tab.handoff.toCli),
    tone: 'error',
  });
  return true;
}

interface HandoffStart {
  tab: TerminalTabRecord;
  workspace: WorkspaceRecord;
  session: ChatSessionRecord;
  handoffId: string;
  fromCli: string;
  toCli: string;
}

/** Asks the native side for the hand-over summary; the answer settles the hand-over it was asked for. */
export async function prepareHandoff(kit: StoreKit, tabs: TabKit, start: HandoffStart): Promise<void> {
  const { tab, workspace, session, handoffId, fromCli, toCli } = start;
  const tabId = tab.id;
  // The native side prepares only the switch the store holds: the save goes first, and a switch
  // another page's overtook meanwhile asks for nothing.
  await kit.persisted();
  if (kit.get().terminalTabs.find((t) => t.id === tabId)?.handoff?.id !== handoffId) return;
  const facts = handoverFactsOf(session.messages);
  const request = {
    terminalTabId: tabId,
    workspaceId: workspace.id,
    projectRoot: workspace.rootPath,
    projectName: workspace.name,
    fromCli,
    toCli,
    reason: 'manual-switch',
    latestUserPrompt: facts.latestUserPrompt,
    latestAssistantSummary: facts.latestAssistantSummary,
    relevantFiles: facts.relevantFiles,
    recentTurns: recentTurnsFor(fromCli, session.messages),
    compactedSummaries: session.compactedSummaries.length > 0 ? session.compactedSummaries : null,
    workingMemory: workingMemoryOf(session.messages),
    modelOverride: tab.modelOverrides[fromCli] ?? null,
  };
  const settleHandoff = (change: Partial<NonNullable<TerminalTabRecord['handoff']>>) => {
    const holds = kit.get().terminalTabs.find((t) => t.id === tabId)?.handoff?.id === handoffId;
    if (!holds) return;
    tabs.updateTabs((t) =>
      t.id === tabId && t.handoff ? { ...t, handoff: { ...t.handoff, ...change } } : t,
    );
    kit.saveNow();
  };
  try {
    const answer = await kit.bridge.prepareCliHandoff(request);
    settleHandoff({ status: 'ready', summary: answer.summary, error: null, createdAt: answer.createdAt });
  } catch (error) {
    settleHandoff({ status: 'failed', error: error instanceof Error ? error.message : String(error) });
  }
}

export function createHandoffActions(
  kit: StoreKit,
  tabs: TabKit,
): Pick<WorkspaceTabActions, 'resumeCliHandoff' | 'cancelCliHandoff'> {
  const { bridge, get } = kit;
  const { updateTabs } = tabs;
  return {
    async resumeCliHandoff(tabId) {
      if (get().chatSessions[tabId]?.messagesPending) await get().hydrateTerminalSession(tabId);
      const s = get();
      const tab = s.terminalTabs.find((t) => t.id === tabId);
      const workspace = tab && s.workspaces.find((w) => w.id === tab.workspaceId);
      const session = s.chatSessions[tabId];
      const handoff = tab?.handoff;
      if (!tab || !workspace || !session || handoff?.status !== 'preparing') return;
      await prepareHandoff(kit, tabs, {
        tab,
        workspace,
        session,
        handoffId: handoff.id,
        fromCli: handoff.fromCli,
        toCli: handoff.toCli,
      });
    },

    async cancelCliHandoff(tabId) {
      const handoffId = get().terminalTabs.find((t) => t.id === tabId)?.handoff?.id;
      let ended = false;
      try {
        ended = (await bridge.cancelCliHandoff(tabId)).cancelled;
      } catch {
        // The preparation's own request still answers, whatever this one met.
      }
      // Nothing ran (a page state older than the program): the hand-over is cancelled here.
      if (ended) return;
      updateTabs((t) =>
        t.id === tabId && t.handoff && t.handoff.id === handoffId && t.handoff.status === 'preparing'
          ? { ...t, handoff: { ...t.handoff, status: 'failed', error: HANDOFF_CANCELLED } }
          : t,
      );
      kit.saveNow();
    },
  };
}
