// One request at a time for a view whose inputs change faster than the native side answers.

import { useEffect, useState } from 'react';

export interface KeyedAnswer<T> {
  key: string;
  value: T | null;
  error: string | null;
}

/**
 * Asks for one key at a time. Keys wanted while a request runs wait; when it ends only the newest
 * is asked for, so a burst of changes costs one more request, not one each. An answer is handed
 * on only when its key is still the wanted one.
 */
export class RequestCoalescer<T> {
  private wanted: string | null = null;
  private running = false;
  private open = true;

  constructor(
    private readonly load: (key: string) => Promise<T>,
    private readonly answer: (answer: KeyedAnswer<T>) => void,
  ) {}

  /** The key to answer now; null asks nothing. */
  want(key: string | null): void {
    this.wanted = key;
    this.pump();
  }

  setOpen(open: boolean): void {
    this.open = open;
  }

  private pump(): void {
    const asked = this.wanted;
    if (this.running || asked === null || !this.open) return;
    this.running = true;
    const keep = (answer: KeyedAnswer<T>) => {
      if (this.open && this.wanted === asked) this.answer(answer);
    };
    this.load(asked)
      .then(
        (value) => keep({ key: asked, value, error: null }),
        (e: unknown) => keep({ key: asked, value: null, error: e instanceof Error ? e.message : String(e) }),
      )
      .finally(() => {
        this.running = false;
        if (this.wanted !== asked) this.pump();
      });
  }
}

/** The newest answer of `load` (read once, on mount) for `key`, asked for through one `RequestCoalescer`. */
export function useCoalescedRequest<T>(
  key: string | null,
  load: (key: string) => Promise<T>,
): KeyedAnswer<T> | null {
  const [answer, setAnswer] = useState<KeyedAnswer<T> | null>(null);
  const [coalescer] = useState(() => new RequestCoalescer<T>(load, setAnswer));
  useEffect(() => {
    coalescer.setOpen(true);
    return () => coalescer.setOpen(false);
  }, [coalescer]);
  useEffect(() => coalescer.want(key), [coalescer, key]);
  return answer;
}
