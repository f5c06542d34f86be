// The floating notifications: one per id, replaced in place when its text changes.

import { isConnectionLost } from '../../bridge/shellScript';
import { failureText, type StoreKit } from '../storeKit';
import type { NoticeActions } from './state';
import { createTrashOfferActions } from './trashOffers';
import { createUndoOfferActions } from './undoOffers';

export function createNoticeActions(kit: StoreKit): NoticeActions {
  const { set } = kit;
  const undo = createUndoOfferActions(kit);
  const actions: NoticeActions = {
    ...undo,
    ...createTrashOfferActions(kit, undo.offerUndo),
    upsertFloatingNotification(item) {
      set((s) => {
        const known = s.floatingNotifications.find((n) => n.id === item.id);
        if (!known) return { floatingNotifications: [...s.floatingNotifications, item] };
        const same =
          known.eyebrow === item.eyebrow &&
          known.title === item.title &&
          known.message === item.message &&
          known.tone === item.tone;
        if (same) return {};
        return { floatingNotifications: s.floatingNotifications.map((n) => (n.id === item.id ? item : n)) };
      });
    },

    tellFailure(what, error) {
      // The connection notice says it, and the page loads anew once it is back.
      if (isConnectionLost(error)) return;
      console.error(`[quarrow] ${what}`, error);
      actions.upsertFloatingNotification({
        id: `failed-${what}`,
        eyebrow: '',
        title: what,
        message: failureText(error),
        tone: 'error',
      });
    },

    removeFloatingNotification(id) {
      set((s) => {
        if (!s.floatingNotifications.some((n) => n.id === id)) return {};
        return { floatingNotifications: s.floatingNotifications.filter((n) => n.id !== id) };
      });
    },
  };
  return actions;
}
