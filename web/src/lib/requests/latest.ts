// Only the newest request of a kind may land: a view whose inputs change while an answer is on
// its way drops the answers of the inputs it no longer shows.

import { useState } from 'react';

/** Numbers the requests of one kind; a request is current until a newer one is taken. */
export class Latest {
  private last = 0;

  /** A new request; every earlier one is stale from now on. */
  take(): number {
    return ++this.last;
  }

  /** The newest ticket, for work that joins the current request rather than replacing it. */
  now(): number {
    return this.last;
  }

  /** Whether `ticket` is still the newest request. */
  holds(ticket: number): boolean {
    return ticket === this.last;
  }

  /** Makes every request so far stale without starting one, as a reset of the view does. */
  drop(): void {
    this.last += 1;
  }
}

/** One `Latest` per key: a key's requests replace each other, other keys' stand. */
export class LatestByKey {
  private readonly byKey = new Map<string, Latest>();

  of(key: string): Latest {
    let latest = this.byKey.get(key);
    if (!latest) this.byKey.set(key, (latest = new Latest()));
    return latest;
  }
}

/** One `Latest` for the life of a view. */
export function useLatest(): Latest {
  const [latest] = useState(() => new Latest());
  return latest;
}
