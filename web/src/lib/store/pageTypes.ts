// The page store's shared types: every slice's state and actions and the store they make together.
// Each slice declares its own in its folder; they meet here so that no slice imports the store.

import type { AutomationActions, AutomationState } from './automation/state';
import type { ChatCommandActions, ChatState, ChatTurnActions } from './chat/state';
import type { FileActions, FilesState } from './files/state';
import type { GitPanelActions, GitState } from './git/state';
import type { GitTabActions } from './git/gitTabTypes';
import type { GitWorkbenchActions } from './git/workbenchTypes';
import type { ModelChatActions, ModelChatState } from './modelChat/state';
import type { NoticeActions, NoticesState } from './notices/state';
import type { PersistenceActions, PersistenceState } from './persistence/state';
import type { SettingsActions, SettingsState } from './settings/state';
import type { AppStateActions, WorkspaceTabActions, WorkspacesState } from './workspaces/state';

export type {
  ApprovalDecision,
  ChatCommandActions,
  ChatTurnActions,
  QueuedChatMessage,
  QueueResult,
  SendOverrides,
  StreamEnd,
} from './chat/state';
export type { ChatFilePreviewState, FileActions } from './files/state';
export type { GitPanelActions } from './git/state';
export type { FloatingNotification, NoticeActions } from './notices/state';
export type { PersistenceActions } from './persistence/state';
export type { SettingsActions } from './settings/state';
export type { AppStateActions, RemoteWorkspaceInput, WorkspaceTabActions } from './workspaces/state';

export type PageState = WorkspacesState &
  ChatState &
  PersistenceState &
  NoticesState &
  SettingsState &
  GitState &
  FilesState &
  AutomationState &
  ModelChatState;

export type PageActions = AppStateActions &
  WorkspaceTabActions &
  ChatTurnActions &
  ChatCommandActions &
  PersistenceActions &
  NoticeActions &
  SettingsActions &
  GitPanelActions &
  GitWorkbenchActions &
  GitTabActions &
  FileActions &
  AutomationActions &
  ModelChatActions;

export type PageStore = PageState & PageActions;
