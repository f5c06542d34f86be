// The files slice's state: the workspace files a chat tab shows beside its conversation.

import type { FileMentionCandidate } from '../../bridge/contract.gen';

/** A place in a file the preview shows once the file is open: 1-based line and column. */
export interface PreviewPlace {
  path: string;
  line: number;
  column: number;
}

export interface ChatFilePreviewState {
  openTabs: string[];
  activePath: string | null;
  modeByPath: Record<string, string>;
  /** Where the opened file is to be shown, until the editor has shown it. */
  jump?: PreviewPlace | null;
}

export interface FilesState {
  chatFilePreviewsByTab: Record<string, ChatFilePreviewState>;
}

export interface FileActions {
  /** Opens the file in the tab's preview, at `at` (its line and column) when given. */
  openChatFilePreview(tabId: string, path: string, at?: { line: number; column: number }): void;
  /** The editor has shown the place asked. */
  clearChatFilePreviewJump(tabId: string): void;
  setActiveChatFilePreviewTab(tabId: string, path: string): void;
  closeChatFilePreviewTab(tabId: string, path: string): void;
  setChatFilePreviewMode(tabId: string, path: string, mode: 'code' | 'preview'): void;
  clearChatFilePreview(tabId: string): void;
  searchWorkspaceFiles(workspaceId: string, query: string): Promise<FileMentionCandidate[]>;
}

export function initialFilesState(): FilesState {
  return { chatFilePreviewsByTab: {} };
}
