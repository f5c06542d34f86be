// The settings' revisions on the page: each copy the store hands out keeps the revision it was
// read at, a save names the revision of the copy it was made from, and a newer stored record
// (a save's answer, another page's change) replaces the store's.

import type { AppSettings } from '../../bridge/types';
import type { SettingsChange } from '../../bridge/contract.gen';
import type { StoreKit } from '../storeKit';

// The revision each copy the store handed out was read at: a view saves the copy it edited.
const readAt = new WeakMap<object, number>();

export function revisionOf(settings: AppSettings | null | undefined): number | null {
  return settings ? (readAt.get(settings) ?? null) : null;
}

export function markRevision<T extends object>(settings: T, revision: number): T {
  readAt.set(settings, revision);
  return settings;
}

/** The stored settings and their revision, the revision read first so it is never the newer. */
export async function readStoredSettings(kit: StoreKit): Promise<SettingsChange> {
  const { revision } = await kit.bridge.loadSettingsRevision();
  const settings = await kit.bridge.getSettings();
  return { revision, settings };
}

/** Saves `next`, made from `from`, on `from`'s revision; a refusal shows the stored settings again. */
export async function saveSettingsFrom(
  kit: StoreKit,
  next: AppSettings,
  from: AppSettings | null | undefined,
): Promise<SettingsChange> {
  const revision = revisionOf(from) ?? kit.get().settingsRevision;
  try {
    const saved = await kit.bridge.updateSettings(next, revision);
    adopt(kit, saved);
    return saved;
  } catch (e) {
    try {
      adopt(kit, await readStoredSettings(kit));
    } catch {
      // The refusal is what the view says; the next change brings the settings.
    }
    throw e;
  }
}

export function adopt(kit: StoreKit, change: SettingsChange): void {
  const known = kit.get().settingsRevision;
  if (known !== null && change.revision < known) return;
  kit.set({ settings: markRevision(change.settings, change.revision), settingsRevision: change.revision });
}
