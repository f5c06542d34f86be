// What the store's slices share: the bridge, the state, the two saving channels and the watchdog.

import type { StoreApi } from 'zustand/vanilla';
import type { PageBridge } from '../bridge';
import type { AppStateDto } from '../bridge/types';
import type { CompletionNotice } from './notices/desktopNotices';
import type { StreamJoin } from './chat/streamJoin';
import type { PersistenceChannels } from './persistence/persistence';
import type { ChatMessage, ChatSessionRecord } from './records';
import type { PageState, PageStore } from './pageTypes';

// The slices name a failure as every request does.
export { errorObjectMessage, failureOr, failureText } from '../requests/failure';

export interface StoreKit {
  bridge: PageBridge;
  get(): PageStore;
  set: StoreApi<PageStore>['setState'];
  /** Hands the workbench to the terminal-state writer. */
  saveNow(): void;
  /** The same after the draft-save delay. */
  saveAfterDraftDelay(): void;
  /** One chat-record command, sent in order after the ones before it. */
  enqueue(task: () => Promise<unknown>): void;
  /** Answers once what the page saved so far has reached the native side. */
  persisted(): Promise<void>;
  /** Queues "append_chat_messages" for one session and the given messages. */
  queueSeed(tabId: string, session: ChatSessionRecord, messages: ChatMessage[]): void;
  /** The application state re-projected over a change of the workbench. */
  reproject(s: PageState, patch: Partial<PageState>): AppStateDto | null;
  persistence: PersistenceChannels;
  /** Starts the stream watchdog when a reply streams and it is not running. */
  watchStreams(): void;
  /** How the page's start joins the turns that still run. */
  streamJoin: StreamJoin;
  notifyTurnCompletion(notice: CompletionNotice): Promise<boolean>;
}

/** A copy of a per-tab map without the tab's entry. */
export function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  if (!(key in map)) return map;
  const rest = { ...map };
  delete rest[key];
  return rest;
}
