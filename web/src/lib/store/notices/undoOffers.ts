// The offers to undo a removal: each says where things went and holds its way back until it ends;
// at its end the removal's last step (a conversation deleted for good) runs.

import { failureText, type StoreKit } from '../storeKit';
import type { NoticeActions, UndoOfferRequest } from './state';

/** How long an offer lasts unless the removal asks otherwise. */
export const UNDO_OFFER_MS = 30_000;

type UndoActions = Pick<NoticeActions, 'offerUndo' | 'takeUndo' | 'endUndoOffer' | 'endUndoOffersNow'>;

export function createUndoOfferActions(kit: StoreKit): UndoActions {
  const { get, set } = kit;
  let made = 0;
  const held = new Map<string, { request: UndoOfferRequest; timer: ReturnType<typeof setTimeout> }>();

  const drop = (id: string) => {
    const entry = held.get(id);
    if (entry) clearTimeout(entry.timer);
    held.delete(id);
    set((s) => ({ undoOffers: s.undoOffers.filter((o) => o.id !== id) }));
    return entry;
  };
  const patch = (id: string, change: { undoing?: boolean; failure?: string | null }) =>
    set((s) => ({ undoOffers: s.undoOffers.map((o) => (o.id === id ? { ...o, ...change } : o)) }));

  const actions: UndoActions = {
    offerUndo(request) {
      const id = `undo-${Date.now()}-${++made}`;
      const lasts = request.lastsMs ?? UNDO_OFFER_MS;
      const timer = setTimeout(() => actions.endUndoOffer(id), lasts);
      held.set(id, { request, timer });
      set((s) => ({
        undoOffers: [
          ...s.undoOffers,
          {
            id,
            title: request.title,
            message: request.message,
            endsAt: Date.now() + lasts,
            undoing: false,
            failure: null,
          },
        ],
      }));
      return id;
    },

    async takeUndo(id) {
      const entry = held.get(id);
      const offer = get().undoOffers.find((o) => o.id === id);
      if (!entry || !offer || offer.undoing) return;
      patch(id, { undoing: true, failure: null });
      let failure: string | null;
      try {
        failure = await entry.request.undo();
      } catch (e) {
        failure = failureText(e);
      }
      if (failure === null) {
        drop(id);
        return;
      }
      patch(id, { undoing: false, failure });
    },

    endUndoOffer(id) {
      const entry = drop(id);
      entry?.request.settle?.();
    },

    endUndoOffersNow() {
      for (const id of [...held.keys()]) actions.endUndoOffer(id);
    },
  };
  return actions;
}
