// Records built from loose objects read back from local storage: each field the kept object holds in
// its default's form takes the default's place, so the record lists every field of its type.

export type Obj = Record<string, unknown>;
export const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * `defaults` with each field the kept object holds in the same form put in its place. A field whose
 * default is null takes any kept value: the fallback alone writes those.
 */
export function shaped<T extends object>(kept: unknown, defaults: T): T {
  const from = isObj(kept) ? kept : {};
  const out = { ...defaults };
  for (const key of Object.keys(defaults) as (keyof T & string)[]) {
    const value = from[key];
    const fallback = defaults[key];
    if (value === undefined) continue;
    const fits =
      fallback === null ||
      (Array.isArray(fallback)
        ? Array.isArray(value)
        : isObj(fallback)
          ? isObj(value)
          : typeof value === typeof fallback);
    if (fits) out[key] = value as T[typeof key];
  }
  return out;
}
export const list = <T>(kept: unknown, shape: (item: unknown) => T): T[] =>
  Array.isArray(kept) ? kept.map(shape) : [];

/** `base` with each of its fields that the kept object holds put in its place, in whatever form. */
export function over<T extends object>(base: T, kept: Obj): T {
  const out = { ...base };
  for (const key of Object.keys(base) as (keyof T & string)[])
    if (kept[key] !== undefined) out[key] = kept[key] as T[typeof key];
  return out;
}
