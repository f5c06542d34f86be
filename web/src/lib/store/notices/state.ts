// The notices' state: the floating notifications the workbench shows over its views, and the
// offers to undo a removal the page made.

import type { TrashedItem } from '../../bridge/contract.gen';

/** The workspace a trash or discard acted in. */
export interface TrashedIn {
  id: string;
  rootPath: string;
}

export interface FloatingNotification {
  id: string;
  eyebrow: string;
  title: string;
  message: string;
  tone: string;
}

/** A removal the page made, what it says of where things went, and its way back while it lasts. */
export interface UndoOffer {
  id: string;
  title: string;
  /** Where it went, as the user can find it. */
  message: string;
  /** When the offer ends (epoch ms). */
  endsAt: number;
  undoing: boolean;
  /** Why the undo did not bring everything back. */
  failure: string | null;
}

/** What a removal hands to `offerUndo`. */
export interface UndoOfferRequest {
  title: string;
  message: string;
  /** Brings it back; answers why not (null when all came back). */
  undo(): Promise<string | null>;
  /** When the offer ends without an undo: what the removal still has to do for good. */
  settle?(): void;
  lastsMs?: number;
}

export interface NoticesState {
  floatingNotifications: FloatingNotification[];
  undoOffers: UndoOffer[];
}

export interface NoticeActions {
  upsertFloatingNotification(item: FloatingNotification): void;
  removeFloatingNotification(id: string): void;
  /**
   * Says that `what` failed, with the refusing side's words: the one way a page call whose answer
   * nobody waits for tells its failure (one notice per `what`, replaced by the newest).
   */
  tellFailure(what: string, error: unknown): void;
  /** Shows the offer; answers its id. */
  offerUndo(request: UndoOfferRequest): string;
  /** Runs the offer's undo; the offer goes when everything came back, else says why. */
  takeUndo(id: string): Promise<void>;
  /** Ends the offer now, as its time running out would. */
  endUndoOffer(id: string): void;
  /**
   * Ends every offer now: the page goes, and a page that is gone can offer nothing back, so what it
   * removed is removed for good rather than back at the next load.
   */
  endUndoOffersNow(): void;
  /** Offers to bring back what a trash or a discard in the workspace put away, saying where it went. */
  offerTrashUndo(
    workspace: TrashedIn,
    items: readonly TrashedItem[],
    title: string,
    restored?: () => void,
  ): void;
  /** The same for the CLIs' session files a deletion put in the user's trash. */
  offerSessionFilesUndo(items: readonly TrashedItem[], title: string, restored?: () => void): void;
}

export function initialNoticesState(): NoticesState {
  return { floatingNotifications: [], undoOffers: [] };
}
