// An editor's unsaved edits moved onto a record another page (or a cron fire) stored meanwhile:
// what the user changed since the read keeps the user's value, what only the other side changed
// shows the stored one, entry by entry in a list of records with an id. Where both changed one
// thing differently the user's value stays and the place is named, so the editor can say so and
// its save, still made on the older read, is refused by the native side with the clash.

export interface Rebased<T> {
  rebased: T;
  /** Paths such as "name", "ruleConfig.maxRoundsPerGoal", "nodes[n2].goal". */
  clashes: string[];
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
const withId = (v: unknown): v is { id: string } => isObject(v) && typeof v.id === 'string';
const idList = (v: unknown): v is { id: string }[] => Array.isArray(v) && v.every(withId);

function rebaseValue(mine: unknown, was: unknown, now: unknown, path: string, clashes: string[]): unknown {
  if (same(mine, was) || same(mine, now)) return now;
  if (same(now, was)) return mine;
  if (isObject(mine) && isObject(was) && isObject(now)) {
    const out: Record<string, unknown> = { ...now };
    for (const key of new Set([...Object.keys(mine), ...Object.keys(now)]))
      out[key] = rebaseValue(mine[key], was[key], now[key], path ? `${path}.${key}` : key, clashes);
    return out;
  }
  if (idList(mine) && idList(was) && idList(now)) return rebaseList(mine, was, now, path, clashes);
  clashes.push(path);
  return mine;
}

function rebaseList(
  mine: { id: string }[],
  was: { id: string }[],
  now: { id: string }[],
  path: string,
  clashes: string[],
): unknown[] {
  const byId = (list: { id: string }[]) => new Map(list.map((e) => [e.id, e]));
  const [m, w, n] = [byId(mine), byId(was), byId(now)];
  const out: unknown[] = [];
  for (const entry of now) {
    const [ownEntry, readEntry] = [m.get(entry.id), w.get(entry.id)];
    const at = `${path}[${entry.id}]`;
    if (ownEntry) out.push(readEntry ? rebaseValue(ownEntry, readEntry, entry, at, clashes) : entry);
    else if (!readEntry)
      out.push(entry); // added there
    else if (!same(readEntry, entry)) {
      clashes.push(at); // removed here, changed there
      out.push(entry);
    }
  }
  for (const entry of mine)
    if (!n.has(entry.id)) {
      const readEntry = w.get(entry.id);
      if (!readEntry)
        out.push(entry); // added here
      else if (!same(readEntry, entry)) {
        clashes.push(`${path}[${entry.id}]`); // changed here, removed there
        out.push(entry);
      }
    }
  return out;
}

export function rebaseEdits<T>(mine: T, was: T, now: T): Rebased<T> {
  const clashes: string[] = [];
  const rebased = rebaseValue(mine, was, now, '', clashes) as T;
  return { rebased, clashes };
}

/** What an editor says when a record stored elsewhere clashes with its unsaved edits. */
export function liveClashNotice(what: string, clashes: string[]): string {
  return `${what}已被另一个页面修改，与这里未保存的修改冲突（${clashes.join('、')}）：其余的修改已并入；这次保存会被拒绝，请重新打开后在最新的内容上修改。`;
}
