// The tab's draft: its prompt text, the custom agent it goes to, and its attachments, each file once.

import type { PersistedChatAttachment } from '../../bridge/types';
import { buildAttachment, isEmptyImage } from '../../chat/attachments';
import { normalizeSelectedAgent } from '../records';
import type { StoreKit } from '../storeKit';
import type { TabKit } from './tabKit';
import type { WorkspaceTabActions } from './state';

function attachmentIdentity(att: PersistedChatAttachment): string {
  const source = att.source.startsWith('data:') ? att.source : att.source.toLowerCase();
  return `${att.kind}:${source}`;
}

export function createDraftActions(
  kit: StoreKit,
  tabs: TabKit,
): Pick<
  WorkspaceTabActions,
  'setTabSelectedAgent' | 'setTabDraftPrompt' | 'addDraftChatAttachments' | 'removeDraftChatAttachment'
> {
  const { get, set } = kit;
  const { updateTabs } = tabs;
  return {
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
      const readable = picked
        .map((p) => buildAttachment(p, workspaceRoot))
        .filter((a): a is PersistedChatAttachment => a !== null);
      // Every door that adds an attachment comes here: an empty image never reaches a turn.
      const built = readable.filter((a) => !isEmptyImage(a));
      const empty = readable.length - built.length;
      if (!tab || built.length === 0) return { added: 0, rejected: picked.length, empty };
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
      return { added: Math.max(added, 0), rejected: Math.max(0, picked.length - Math.max(added, 0)), empty };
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
  };
}
