// Opening the model chat page and its list of conversations: new, deleted, shown, renamed, and
// the model each one asks.

import type { ApiChatStreamEvent } from '../../bridge/types';
import { normalizeProviderSettings, type ServiceType } from '../../providers';
import { without, type StoreKit } from '../storeKit';
import {
  NEW_CHAT,
  STORE_KEY,
  failureText,
  NOTHING_JOINED,
  joinChunk,
  joinedMessage,
  mergeStreamEvent,
  newSession,
  resolveSelection,
  type ApiChatSelection,
} from './modelChatData';
import { nowIso, type ModelChatKit } from './modelChatKit';
import {
  activeModelChat,
  currentModelChatOption,
  currentModelChatSelection,
  modelChatOptions,
} from './selectors';
import { initialModelChatState, type ModelChatActions } from './state';

type Sessions = Pick<
  ModelChatActions,
  | 'openModelChat'
  | 'newModelChat'
  | 'deleteModelChat'
  | 'showModelChat'
  | 'renameModelChat'
  | 'settleModelChatTitle'
  | 'selectModelChatModel'
  | 'switchModelChatType'
>;

const LOAD_FAILED = '加载模型对话配置失败。';

function readStored(): string | null {
  try {
    return window.localStorage.getItem(STORE_KEY);
  } catch {
    return null;
  }
}

export function createModelChatSessions({ bridge, get, set }: StoreKit, mc: ModelChatKit): Sessions {
  const selectModel = (selection: ApiChatSelection) => {
    const active = activeModelChat(get());
    if (!active) return;
    mc.updateSession(active.id, (s) => ({ ...s, defaultSelection: selection, updatedAt: nowIso() }));
    mc.clearNotices();
  };

  return {
    openModelChat() {
      const which = mc.open();
      set(initialModelChatState());
      bridge
        .getSettings()
        .then((raw) => {
          if (!mc.current(which)) return;
          mc.load(readStored(), normalizeProviderSettings(raw));
        })
        .catch((e: unknown) => mc.current(which) && set({ modelChatLoadError: failureText(e, LOAD_FAILED) }));
      // A refused subscription (no desktop shell) leaves replies unstreamed; the settings load
      // above already says why, so the refusal is only kept from going unhandled.
      // Each event brings its own text. Joining it is cheap; splitting and showing the whole reply
      // is not, so that is done once a frame, however many events came in it.
      let joinedFor: string | null = null;
      let joined = NOTHING_JOINED;
      let latest: Partial<ApiChatStreamEvent> = {};
      let framed = false;
      const show = () => {
        framed = false;
        const p = get().modelChatPending;
        if (mc.current(which) && p && p.streamId === joinedFor)
          set({ modelChatPending: { ...p, message: joinedMessage(p.message, joined, latest) } });
      };
      const unsubscribe = Promise.resolve(
        bridge.onApiChatStream((event) => {
          const p = get().modelChatPending;
          if (!mc.current(which) || !p || p.streamId !== event.streamId) return;
          if (typeof event.rawContent === 'string') {
            // The last event carries the whole reply: it replaces what was joined.
            joinedFor = null;
            set({ modelChatPending: { ...p, message: mergeStreamEvent(p.message, event) } });
            return;
          }
          if (joinedFor !== event.streamId) {
            joinedFor = event.streamId;
            joined = NOTHING_JOINED;
          }
          joined = joinChunk(joined, event);
          latest = event;
          if (!framed) {
            framed = true;
            requestAnimationFrame(show);
          }
        }),
      ).catch((e: unknown) => {
        if (mc.current(which))
          set((s) => ({ modelChatLoadError: s.modelChatLoadError ?? failureText(e, LOAD_FAILED) }));
        return undefined;
      });
      // Another tab of this browser wrote the conversations: take what it changed.
      const stored = (e: StorageEvent) => {
        if (mc.current(which) && (e.key === STORE_KEY || e.key === null)) mc.persist(get());
      };
      window.addEventListener('storage', stored);
      return () => {
        window.removeEventListener('storage', stored);
        if (mc.current(which)) set(initialModelChatState());
        mc.close(which);
        void unsubscribe.then((off) => (typeof off === 'function' ? off() : undefined));
      };
    },

    newModelChat() {
      const s = get();
      const settings = s.modelChatSettings;
      if (!s.modelChatStore || !settings) return;
      const active = activeModelChat(s);
      const selection = active?.defaultSelection ?? currentModelChatSelection(s);
      const session = newSession(resolveSelection(selection, settings, modelChatOptions(s)));
      mc.setStore((store) => ({ activeSessionId: session.id, sessions: [session, ...store.sessions] }));
      mc.clearNotices();
    },

    deleteModelChat(id) {
      const s = get();
      const settings = s.modelChatSettings;
      if (!s.modelChatStore || !settings) return;
      set((st) => ({
        modelChatDraftAttachments: without(st.modelChatDraftAttachments, id),
        modelChatPending: st.modelChatPending?.sessionId === id ? null : st.modelChatPending,
      }));
      mc.setStore((store) => {
        const sessions = store.sessions.filter((x) => x.id !== id);
        if (sessions.length === 0) {
          const fresh = newSession(resolveSelection(null, settings, modelChatOptions(s)));
          return { activeSessionId: fresh.id, sessions: [fresh] };
        }
        const activeId = sessions.some((x) => x.id === store.activeSessionId)
          ? store.activeSessionId
          : sessions[0].id;
        return { activeSessionId: activeId, sessions };
      });
    },

    showModelChat(id) {
      mc.setStore((store) => ({ ...store, activeSessionId: id }));
    },

    renameModelChat(id, title) {
      mc.updateSession(id, (s) => ({ ...s, title, updatedAt: nowIso() }));
    },

    settleModelChatTitle(id, title) {
      if (!title.trim()) mc.updateSession(id, (s) => ({ ...s, title: NEW_CHAT }));
    },

    selectModelChatModel: selectModel,

    switchModelChatType(type: ServiceType) {
      const current = currentModelChatOption(get());
      if (current && current.selection.serviceType === type) return selectModel(current.selection);
      const first = modelChatOptions(get()).find((o) => o.selection.serviceType === type);
      if (first) selectModel(first.selection);
    },
  };
}
