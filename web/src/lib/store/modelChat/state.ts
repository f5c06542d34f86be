// The model chat slice's state: the provider settings it chats with, the conversations kept in
// local storage, the reply on its way and the notices under the composer.

import type { AppSettings } from '../../bridge/types';
import type { ServiceType } from '../../providers';
import type {
  ApiChatAttachment,
  ApiChatGenerationMeta,
  ApiChatSelection,
  ModelChatMessage,
  ModelChatStore,
} from './modelChatData';

export interface PendingReply {
  sessionId: string;
  streamId: string;
  origin: ApiChatGenerationMeta;
  message: ModelChatMessage;
}

export interface ModelChatState {
  // Null until the page's settings are read.
  modelChatSettings: AppSettings | null;
  modelChatLoadError: string | null;
  modelChatStore: ModelChatStore | null;
  // A passing note, cleared after a few seconds.
  modelChatStatus: string | null;
  modelChatError: string | null;
  modelChatStorageError: string | null;
  // The images waiting in each conversation's composer.
  modelChatDraftAttachments: Record<string, ApiChatAttachment[]>;
  modelChatPending: PendingReply | null;
  // One request at a time, over every conversation.
  modelChatLoading: boolean;
}

export interface ModelChatActions {
  /** Reads the settings and the stored conversations afresh and listens to replies; the answer stops. */
  openModelChat(): () => void;
  /** Sends the composer's text and images in the active conversation; false when nothing went. */
  sendModelChat(text: string, attachments: ApiChatAttachment[]): boolean;
  /** Asks Quarrow to stop the reply on its way; it ends with the text that came. */
  stopModelChat(): void;
  regenerateModelChatReply(sessionId: string, reply: ModelChatMessage): void;
  selectModelChatModel(selection: ApiChatSelection): void;
  switchModelChatType(type: ServiceType): void;
  newModelChat(): void;
  deleteModelChat(id: string): void;
  showModelChat(id: string): void;
  renameModelChat(id: string, title: string): void;
  /** A title left blank becomes the new conversation's title again. */
  settleModelChatTitle(id: string, title: string): void;
  copyModelChatMessage(message: ModelChatMessage): void;
  removeModelChatMessage(sessionId: string, message: ModelChatMessage): void;
  pickModelChatImages(): Promise<void>;
  pasteModelChatImages(items: DataTransferItem[]): Promise<void>;
  removeModelChatAttachment(sessionId: string, attachmentId: string): void;
}

export function initialModelChatState(): ModelChatState {
  return {
    modelChatSettings: null,
    modelChatLoadError: null,
    modelChatStore: null,
    modelChatStatus: null,
    modelChatError: null,
    modelChatStorageError: null,
    modelChatDraftAttachments: {},
    modelChatPending: null,
    modelChatLoading: false,
  };
}
