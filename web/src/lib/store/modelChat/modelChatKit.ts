// What the model chat actions share: changing the conversations (each change written to local
// storage), the notices, and the opening of the page they belong to.

import { Latest } from '../../requests/latest';
import type { PageStore } from '../pageTypes';
import type { StoreKit } from '../storeKit';
import {
  STORE_KEY,
  failureText,
  serializeStore,
  type ModelChatMessage,
  type ModelChatSession,
  type ModelChatStore,
} from './modelChatData';

export const nowIso = () => new Date().toISOString();

const STATUS_MS = 3000;

export function createModelChatKit({ get, set }: StoreKit) {
  let statusTimer: ReturnType<typeof setTimeout> | undefined;
  // Counts the page's openings: what an earlier one still sends (a reply that answers after the
  // page was left) belongs to conversations no longer shown and is dropped.
  const openings = new Latest();

  // Written whole after every change of the list or the active id; a refused write is shown and
  // the conversations in memory stay usable.
  const persist = (s: PageStore) => {
    const store = s.modelChatStore;
    if (!s.modelChatSettings || !store || store.sessions.length === 0) return;
    try {
      window.localStorage.setItem(STORE_KEY, serializeStore(store));
      if (get().modelChatStorageError !== null) set({ modelChatStorageError: null });
    } catch (e) {
      set({ modelChatStorageError: `对话未能保存到本地：${failureText(e, '本地存储不可用。')}` });
    }
  };

  const setStore = (change: (store: ModelChatStore) => ModelChatStore) => {
    const store = get().modelChatStore;
    if (!store) return;
    set({ modelChatStore: change(store) });
    persist(get());
  };

  const updateSession = (id: string, change: (s: ModelChatSession) => ModelChatSession) =>
    setStore((store) => ({ ...store, sessions: store.sessions.map((x) => (x.id === id ? change(x) : x)) }));

  const setStatus = (text: string | null) => {
    clearTimeout(statusTimer);
    set({ modelChatStatus: text });
    if (text) statusTimer = setTimeout(() => set({ modelChatStatus: null }), STATUS_MS);
  };

  return {
    persist,
    setStore,
    updateSession,
    appendMessage: (id: string, message: ModelChatMessage) =>
      updateSession(id, (s) => ({ ...s, messages: [...s.messages, message], updatedAt: nowIso() })),
    setStatus,
    setError: (text: string | null) => set({ modelChatError: text }),
    clearNotices: () => {
      setStatus(null);
      set({ modelChatError: null });
    },
    /** Starts an opening of the page; earlier ones are over. */
    open: () => openings.take(),
    /** Ends the opening given, unless a later one began. */
    close: (which: number) => {
      if (openings.holds(which)) openings.drop();
      clearTimeout(statusTimer);
    },
    current: (which: number) => openings.holds(which),
    opening: () => openings.now(),
  };
}

export type ModelChatKit = ReturnType<typeof createModelChatKit>;
