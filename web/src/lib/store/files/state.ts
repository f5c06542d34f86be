// The files slice's state: the workspace files a chat tab shows beside its conversation.

import type { FileMentionCandidate } from '../../bridge/contract.gen';

export interface ChatFilePreviewState {
  openTabs: string[];
  activePath: string | null;
  modeByPath: Record<string, string>;
}

export interface FilesState {
  chatFilePreviewsByTab: Record<string, ChatFilePreviewState>;
}

export interface FileActions {
  openChatFilePreview(tabId: string, path: string): void;
  setActiveChatFilePreviewTab(tabId: string, path: string): void;
  closeChatFilePreviewTab(tabId: string, path: string): void;
  setChatFilePreviewMode(tabId: string, path: string, mode: 'code' | 'preview'): void;
  clearChatFilePreview(tabId: string): void;
  searchWorkspaceFiles(workspaceId: string, query: string): Promise<FileMentionCandidate[]>;
}

export function initialFilesState(): FilesState {
  return { chatFilePreviewsByTab: {} };
}
