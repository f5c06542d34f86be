// Answers kept for a while: what an SSH workspace answered is asked again only when it is stale,
// since every question to it crosses the network.

/** A map whose entries are fresh for `ttl` ms (none: forever). */
export class TimedCache<T> {
  private readonly entries = new Map<string, { at: number; value: T }>();
  constructor(private readonly ttl: number | null) {}
  get(key: string, now = Date.now()): T | undefined {
    const e = this.entries.get(key);
    if (!e) return undefined;
    return this.ttl === null || now - e.at < this.ttl ? e.value : undefined;
  }
  set(key: string, value: T, now = Date.now()) {
    this.entries.set(key, { at: now, value });
  }
}
