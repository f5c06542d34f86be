// The workspaces slice's state: the application state, the open workspaces and their tabs.

import type { AppStateDto, SelectedCli, SelectedCustomAgent, TerminalLine } from '../../bridge/types';
import type { WorkspaceSessionCatalogEntry } from '../../bridge/contract.gen';
import type { PickedFile } from '../../chat/attachments';
import type { TerminalTabRecord, WorkspaceRecord } from '../records';

export interface WorkspacesState {
  appState: AppStateDto | null;
  workspaces: WorkspaceRecord[];
  terminalTabs: TerminalTabRecord[];
  activeTerminalTabId: string | null;
}

export interface RemoteWorkspaceInput {
  name?: string | null;
  remotePath: string;
  connectionId: string;
  locationLabel?: string | null;
}

export interface AppStateActions {
  setAppState(appState: AppStateDto): void;
  appendTerminalLine(agentId: string, line: TerminalLine): void;
}

export interface WorkspaceTabActions {
  openWorkspaceFolder(): Promise<void>;
  addRemoteWorkspace(input: RemoteWorkspaceInput): Promise<string | null>;
  createTerminalTab(workspaceId?: string | null): void;
  cloneTerminalTab(tabId?: string | null): void;
  reorderTerminalTabs(fromId: string, toId: string): void;
  closeTerminalTab(tabId: string): void;
  /** The CLI sessions run inside the workspace's folder: what its deletion moves to the trash. */
  listWorkspaceCliSessions(workspaceId: string): Promise<WorkspaceSessionCatalogEntry[]>;
  deleteWorkspace(workspaceId: string): Promise<void>;
  renameWorkspace(workspaceId: string, name: string): void;
  setActiveTerminalTab(tabId: string): Promise<void>;
  resetTerminalTabSession(tabId?: string | null): void;
  resetCliTransportSession(cliId: string, tabId?: string | null): void;
  setTabSelectedCli(tabId: string, cli: SelectedCli): Promise<void>;
  clearCliHandoff(tabId: string): void;
  /** Asks again for a hand-over the tab shows as preparing: the native side's own run answers it. */
  resumeCliHandoff(tabId: string): Promise<void>;
  /** Ends the tab's hand-over preparation; the hand-over then shows as cancelled. */
  cancelCliHandoff(tabId: string): Promise<void>;
  setTabSelectedAgent(tabId: string, agent: SelectedCustomAgent | null): void;
  setTabDraftPrompt(tabId: string, text: string): void;
  addDraftChatAttachments(
    tabId: string,
    workspaceRoot: string | null,
    picked: PickedFile[],
  ): { added: number; rejected: number; empty: number };
  removeDraftChatAttachment(tabId: string, attachmentId: string): void;
}

export function initialWorkspacesState(): WorkspacesState {
  return { appState: null, workspaces: [], terminalTabs: [], activeTerminalTabId: null };
}
