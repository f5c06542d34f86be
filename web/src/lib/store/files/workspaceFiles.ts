// The files a chat tab shows beside its conversation, a tab of them each with its mode, and the
// workspace file search behind the prompt's mentions.

import { without, type StoreKit } from '../storeKit';
import type { ChatFilePreviewState, FileActions } from './state';

/** A listed path as the preview opens it: leading "/" dropped, every other character kept (blanks are part of a name). */
export function normalizePreviewPath(path: string): string {
  return path.replace(/^\/+/, '');
}

export function defaultPreviewMode(path: string): 'code' | 'preview' {
  return /\.mdx?$/i.test(path) ? 'preview' : 'code';
}

export function createFileActions(kit: StoreKit): FileActions {
  const { bridge, get, set } = kit;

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

  return {
    openChatFilePreview(tabId, rawPath, at) {
      const path = normalizePreviewPath(rawPath);
      if (!path) return;
      updatePreviews(tabId, (p) => {
        const state = p ?? { openTabs: [], activePath: null, modeByPath: {} };
        // A place is shown in the code, so a rendered document turns to its text.
        const mode = at ? 'code' : (state.modeByPath[path] ?? defaultPreviewMode(path));
        const next: ChatFilePreviewState = {
          openTabs: state.openTabs.includes(path) ? state.openTabs : [...state.openTabs, path],
          activePath: path,
          modeByPath: { ...state.modeByPath, [path]: mode },
        };
        // Another open leaves no place of an earlier one to be shown.
        if (at) next.jump = { path, line: at.line, column: at.column };
        return next;
      });
    },

    clearChatFilePreviewJump(tabId) {
      updatePreviews(tabId, (p) => {
        if (!p?.jump) return undefined;
        const next = { ...p };
        delete next.jump;
        return next;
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

    async searchWorkspaceFiles(workspaceId, query) {
      const workspace = get().workspaces.find((w) => w.id === workspaceId);
      if (!workspace || !query.trim()) return [];
      try {
        return (await bridge.searchWorkspaceFiles(workspace.rootPath, query, workspaceId)) ?? [];
      } catch {
        return [];
      }
    },
  };
}
