// Refreshes of one thing (a workspace's panel) that must not overlap, yet must not be lost.

/**
 * Refreshes that run one at a time per key (a workspace): a call while one runs waits for a
 * single run after it, which every call made meanwhile shares, so at most one is in flight and
 * one queued, and the last call still sees the state it was made in.
 */
export function createRefreshLanes(): (key: string, run: () => Promise<void>) => Promise<void> {
  const running = new Map<string, Promise<void>>();
  const queued = new Map<string, Promise<void>>();
  const launch = (key: string, run: () => Promise<void>) => {
    const current: Promise<void> = run().finally(() => {
      if (running.get(key) === current) running.delete(key);
    });
    running.set(key, current);
    return current;
  };
  return (key, run) => {
    const current = running.get(key);
    if (!current) return launch(key, run);
    const waiting = queued.get(key);
    if (waiting) return waiting;
    const next = current
      .catch(() => undefined)
      .then(() => {
        queued.delete(key);
        return launch(key, run);
      });
    queued.set(key, next);
    return next;
  };
}
