// Merging what another page or a running turn changed of the stored page state into this page.

import type { PageStateChange } from '../../bridge/contract.gen';
import { computeLivePlans, computeSubagents } from '../chat/chatContext';
import type { StoreKit } from '../storeKit';
import { dropTabState } from '../workspaces/tabKit';
import { knownPageState, mergePageStateChange } from './pageStateSync';
import type { PersistenceActions } from './state';
import { cliName } from '../../clis';

const cliWords = (cli: string) => (cli === 'auto' ? '自动' : cliName(cli));

export function createPageStateActions(kit: StoreKit): Pick<PersistenceActions, 'applyPageStateChange'> {
  const { get, set } = kit;
  const snapshot = () => {
    const s = get();
    return {
      workspaces: s.workspaces,
      terminalTabs: s.terminalTabs,
      activeTerminalTabId: s.activeTerminalTabId,
      chatSessions: s.chatSessions,
    };
  };
  return {
    applyPageStateChange(change) {
      const known = kit.persistence.known;
      if (!known) {
        // The page's start reads the stored state yet: the change is merged once it has.
        const held = kit.persistence.heldChange;
        if (!held || held.revision < change.revision) kit.persistence.heldChange = change;
        return;
      }
      const merged = mergePageStateChange(get(), known, change);
      if (!merged) return;
      set((s) => {
        const patch = { ...merged.patch, ...dropTabState({ ...s, ...merged.patch }, merged.removedTabs) };
        const chatSessions = patch.chatSessions ?? s.chatSessions;
        return {
          ...patch,
          livePlanByTab: computeLivePlans(chatSessions),
          tabSubagentsByTab: computeSubagents(chatSessions),
          appState: kit.reproject(s, patch),
        };
      });
      kit.persistence.rebase(knownPageState(change), snapshot);
      kit.watchStreams();
      for (const lost of merged.overtaken)
        get().upsertFloatingNotification({
          id: `tab-switch-${lost.tabId}`,
          eyebrow: 'Chat',
          title: '切换 CLI 没有生效',
          message: `另一个页面刚把标签页「${lost.title}」切换到 ${cliWords(lost.theirs)}，这里到 ${cliWords(lost.mine)} 的切换没有保存。`,
          tone: 'error',
        });
      for (const lost of merged.unplaced)
        get().upsertFloatingNotification({
          id: `tab-unplaced-${lost.tabId}`,
          eyebrow: 'Chat',
          title: '新标签页没有保存',
          message: `项目「${lost.workspace}」已被另一个页面删除，在其中新建的标签页「${lost.title}」没有保存。`,
          tone: 'error',
        });
      // What else this page changed goes out on the stored state.
      if (merged.resave) kit.saveNow();
    },
  };
}

/** The change held while the page started, merged now that it knows the stored state. */
export function mergeHeldChange(kit: StoreKit, apply: (change: PageStateChange) => void): void {
  const held = kit.persistence.heldChange;
  kit.persistence.heldChange = null;
  if (held) apply(held);
}
