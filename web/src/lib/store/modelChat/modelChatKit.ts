// What the model chat actions share: changing the conversations (each change joined with what
// the browser's other tabs stored, then written to local storage), the notices, and the opening of
// the page they belong to.

import { Latest } from '../../requests/latest';
import type { AppSettings } from '../../bridge/types';
import type { PageStore } from '../pageTypes';
import type { StoreKit } from '../storeKit';
import {
  STORE_KEY,
  buildOptions,
  failureText,
  normalizeSession,
  readStore,
  serializeStore,
  type ModelChatMessage,
  type ModelChatSession,
  type ModelChatStore,
} from './modelChatData';
import { mergeChats, storedSessions, type StoredForms } from './sharedChats';

export const nowIso = () => new Date().toISOString();

const STATUS_MS = 3000;

export function createModelChatKit({ get, set }: StoreKit) {
  let statusTimer: ReturnType<typeof setTimeout> | undefined;
  // Counts the page's openings: what an earlier one still sends (a reply that answers after the
  // page was left) belongs to conversations no longer shown and is dropped.
  const openings = new Latest();

  // Each conversation as this tab last read or wrote it: what tells this tab's changes from another's.
  let forms: StoredForms = new Map();

  // After every change of the list or the active id, and whenever another tab wrote: joined with
  // the stored copy conversation by conversation, and written where this tab changed something. A
  // refused write is shown and the conversations in memory stay usable.
  const persist = (s: PageStore) => {
    const store = s.modelChatStore;
    const settings = s.modelChatSettings;
    if (!settings || !store || store.sessions.length === 0) return;
    try {
      const options = buildOptions(settings);
      const merged = mergeChats(store, forms, window.localStorage.getItem(STORE_KEY), (v) =>
        normalizeSession(v, settings, options),
      );
      if (merged.store.sessions.length === 0) return;
      if (merged.write) window.localStorage.setItem(STORE_KEY, serializeStore(merged.store));
      forms = merged.forms;
      set({ modelChatStore: merged.store });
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
    /** Takes the stored conversations as this tab's, with their settings. */
    load: (raw: string | null, settings: AppSettings) => {
      forms = new Map([...storedSessions(raw)].map(([id, stored]) => [id, stored.form]));
      set({ modelChatSettings: settings, modelChatStore: readStore(raw, settings, buildOptions(settings)) });
      persist(get());
    },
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
