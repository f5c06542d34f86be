// The words that open the prompt bar's menus: a trigger character and the query after it, up to
// the caret, and the marks of those the user dismissed.

export type Trigger = '@' | '$' | '#' | '!';
export const TRIGGERS: Trigger[] = ['@', '$', '#', '!'];

const QUERY: Record<Trigger, RegExp> = {
  '@': /(^|\s)@([^\s@]*)$/u,
  $: /(^|\s)\$([\p{L}\p{N}._-]*)$/u,
  '#': /(^|\s)#([^\s#]*)$/u,
  '!': /(^|\s)!([^\s!]*)$/u,
};

export interface TriggerWord {
  trigger: Trigger;
  start: number;
  end: number;
  query: string;
  mark: string;
}

/** The trigger word that ends at the caret, if any. */
export function triggerWord(draft: string, caret: number | null, trigger: Trigger): TriggerWord | null {
  const end = caret === null ? draft.length : Math.min(Math.max(caret, 0), draft.length);
  const m = QUERY[trigger].exec(draft.slice(0, end));
  if (!m) return null;
  const start = m.index + m[1].length;
  const query = m[2];
  return { trigger, start, end, query, mark: `${start}:${query}` };
}

export type Dismissed = Partial<Record<Trigger, string>>;

/** Forgets a dismissed mark once its trigger word changes or goes away. */
export function refreshDismissed(dismissed: Dismissed, draft: string, caret: number | null): Dismissed {
  let changed = false;
  const next: Dismissed = {};
  for (const t of TRIGGERS) {
    const mark = dismissed[t];
    if (mark === undefined) continue;
    if (triggerWord(draft, caret, t)?.mark === mark) next[t] = mark;
    else changed = true;
  }
  return changed ? next : dismissed;
}
