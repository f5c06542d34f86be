// What the chat commands share: the CLI a tab talks to, a note added to its conversation, and a
// change of the tab that is saved at once.

import type { PageState } from '../pageTypes';
import { resolveCli, type ChatMessage, type TerminalTabRecord } from '../records';
import type { StoreKit } from '../storeKit';
import { applyMessages } from './sessions';
import { firstCli } from '../../clis';

export function createNoteKit(kit: StoreKit) {
  const { get, set } = kit;

  const effectiveCli = (s: PageState, tab: TerminalTabRecord) => {
    const workspace = s.workspaces.find((w) => w.id === tab.workspaceId);
    return resolveCli(tab.selectedCli, workspace ? workspace.activeAgent : firstCli);
  };

  /** Appends a note to the tab's session and saves; `queued` also sends it to the native store. */
  const appendNote = (tabId: string, message: ChatMessage, queued: boolean) => {
    const session = get().chatSessions[tabId];
    if (!session) return;
    const next = applyMessages(session, { type: 'append', messages: [message] }, message.timestamp);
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

  return { effectiveCli, appendNote, updateTab };
}
