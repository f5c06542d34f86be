// The conversations are kept in the browser's storage, which every tab of the browser shares: each
// tab writes back only the conversations it changed and takes the others as stored, so a question
// asked in one tab is never written over by another tab's next change.

import { isObj, type ModelChatMessage, type ModelChatSession, type ModelChatStore } from './modelChatRecords';
import { storedForm } from './storedChats';

/** Each conversation as this tab last read or wrote it, by id. */
export type StoredForms = ReadonlyMap<string, string>;

export interface MergedChats {
  store: ModelChatStore;
  /** The new stored forms, once the store is written (or, unwritten, as it stands). */
  forms: Map<string, string>;
  /** This tab changed something the stored copy lacks: the store is to be written. */
  write: boolean;
}

interface Stored {
  raw: unknown;
  form: string;
}

/** The stored conversations by id, in their stored order; nothing for an unreadable copy. */
export function storedSessions(raw: string | null): Map<string, Stored> {
  const out = new Map<string, Stored>();
  if (raw === null) return out;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return out;
  }
  if (!isObj(parsed) || !Array.isArray(parsed.sessions)) return out;
  for (const s of parsed.sessions)
    if (isObj(s) && typeof s.id === 'string') out.set(s.id, { raw: s, form: JSON.stringify(s) });
  return out;
}

const messagesOf = (form: string | undefined): ModelChatMessage[] => {
  if (form === undefined) return [];
  const parsed: unknown = JSON.parse(form);
  return isObj(parsed) && Array.isArray(parsed.messages) ? (parsed.messages as ModelChatMessage[]) : [];
};

/**
 * Both tabs changed one conversation: theirs, with the messages this tab added since it read it,
 * and without those this tab removed; this tab's title and model.
 */
function joinSession(
  mine: ModelChatSession,
  theirs: ModelChatSession,
  base: string | undefined,
): ModelChatSession {
  const known = new Set(messagesOf(base).map((m) => m.id));
  const mineIds = new Set(mine.messages.map((m) => m.id));
  const kept = theirs.messages.filter((m) => mineIds.has(m.id) || !known.has(m.id));
  const keptIds = new Set(kept.map((m) => m.id));
  const added = mine.messages.filter((m) => !keptIds.has(m.id) && !known.has(m.id));
  const messages = [...kept, ...added].sort((a, b) => a.timestamp.localeCompare(b.timestamp));
  return { ...theirs, title: mine.title, defaultSelection: mine.defaultSelection, messages };
}

/**
 * This tab's conversations (`mine`, read as `base`) joined with the stored copy (`raw`), conversation
 * by conversation: what only this tab changed is this tab's, what only another tab changed or added
 * is theirs, a conversation removed on one side and changed on the other stays, and one both
 * changed keeps both sides' messages. `read` makes a stored conversation whole.
 */
export function mergeChats(
  mine: ModelChatStore,
  base: StoredForms,
  raw: string | null,
  read: (value: unknown) => ModelChatSession | null,
): MergedChats {
  const stored = storedSessions(raw);
  const mineIds = new Set(mine.sessions.map((s) => s.id));
  const sessions: ModelChatSession[] = [];
  let write = false;
  // Conversations another tab began come first, as a new one does.
  for (const [id, theirs] of stored)
    if (!mineIds.has(id) && !base.has(id)) {
      const s = read(theirs.raw);
      if (s) sessions.push(s);
    }
  for (const s of mine.sessions) {
    const was = base.get(s.id);
    const theirs = stored.get(s.id);
    const changedHere = storedForm(s) !== was;
    const changedThere = theirs !== undefined && theirs.form !== was;
    if (changedHere) write = true;
    if (changedHere && changedThere) {
      const other = read(theirs.raw);
      sessions.push(other ? joinSession(s, other, was) : s);
    } else if (changedHere || (theirs !== undefined && !changedThere)) sessions.push(s);
    else if (theirs !== undefined) {
      const other = read(theirs.raw);
      if (other) sessions.push(other);
    }
    // Else another tab removed it, and this one did not change it since.
  }
  // What this tab removed stays removed, unless another tab changed it since.
  for (const [id, was] of base)
    if (!mineIds.has(id)) {
      const theirs = stored.get(id);
      if (theirs === undefined) continue;
      write = true;
      if (theirs.form !== was) {
        const other = read(theirs.raw);
        if (other) sessions.push(other);
      }
    }
  const ids = new Set(sessions.map((s) => s.id));
  if ([...stored.keys()].some((id) => !ids.has(id))) write = true;
  const activeSessionId = ids.has(mine.activeSessionId) ? mine.activeSessionId : (sessions[0]?.id ?? '');
  return {
    store: { activeSessionId, sessions },
    forms: new Map(sessions.map((s) => [s.id, storedForm(s)])),
    write,
  };
}
