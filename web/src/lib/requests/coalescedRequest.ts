// One request at a time for a view whose inputs change faster than the native side answers.

import { useEffect, useState } from 'react';
import { answerError } from './failure';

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
export class RequestCoalescer<Q, T> {
  private wanted: { key: string; request: Q } | null = null;
  private running = false;
  private open = true;

  constructor(
    private readonly keyOf: (request: Q) => string,
    private readonly load: (request: Q) => Promise<T>,
    private readonly answer: (answer: KeyedAnswer<T>) => void,
  ) {}

  /** The request to answer now; null asks nothing, and the key already wanted asks nothing again. */
  want(request: Q | null): void {
    const key = request === null ? null : this.keyOf(request);
    if (key === (this.wanted?.key ?? null)) return;
    this.wanted = request === null || key === null ? null : { key, request };
    this.pump();
  }

  setOpen(open: boolean): void {
    this.open = open;
  }

  private pump(): void {
    const asked = this.wanted;
    if (this.running || asked === null || !this.open) return;
    this.running = true;
    const { key } = asked;
    const keep = (answer: KeyedAnswer<T>) => {
      if (this.open && this.wanted?.key === key) this.answer(answer);
    };
    this.load(asked.request)
      .then(
        (value) => keep({ key, value, error: null }),
        (e: unknown) => keep({ key, value: null, error: answerError(e) }),
      )
      .finally(() => {
        this.running = false;
        if (this.wanted?.key !== key) this.pump();
      });
  }
}

/**
 * The newest answer of `load` for `request`, asked for through one `RequestCoalescer`; `keyOf` and
 * `load` are read once, on mount.
 */
export function useCoalescedRequest<Q, T>(
  request: Q | null,
  keyOf: (request: Q) => string,
  load: (request: Q) => Promise<T>,
): KeyedAnswer<T> | null {
  const [answer, setAnswer] = useState<KeyedAnswer<T> | null>(null);
  const [coalescer] = useState(() => new RequestCoalescer<Q, T>(keyOf, load, setAnswer));
  useEffect(() => {
    coalescer.setOpen(true);
    return () => coalescer.setOpen(false);
  }, [coalescer]);
  useEffect(() => coalescer.want(request), [coalescer, request]);
  return answer;
}
