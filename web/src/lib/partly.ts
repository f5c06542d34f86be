// Test fixtures that spell out only the fields a case is about. The code under test gets the
// record's full type; what the fixture leaves out is what that code must cope with or never reads.

/** T with every field, at any depth, optional. */
export type Partly<T> = T extends readonly (infer U)[]
  ? Partly<U>[]
  : T extends object
    ? { [K in keyof T]?: Partly<T[K]> }
    : T;

/** The fixture typed as the whole record. */
export const partly = <T>(value: Partly<T>): T => value as unknown as T;
