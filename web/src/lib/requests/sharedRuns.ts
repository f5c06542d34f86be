// One request per key while it runs: whoever asks for the same thing meanwhile shares its answer.

export class SharedRuns<T> {
  private readonly running = new Map<string, Promise<T>>();

  /** The run of `key` in flight, else `start()`'s, kept until it settles. */
  run(key: string, start: () => Promise<T>): Promise<T> {
    const current = this.running.get(key);
    if (current) return current;
    const run = start().finally(() => {
      if (this.running.get(key) === run) this.running.delete(key);
    });
    this.running.set(key, run);
    return run;
  }
}
