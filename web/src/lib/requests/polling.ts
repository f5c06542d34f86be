import { useEffect } from 'react';

// Answers that change on the native side without an event are asked for again on a period.

/** Runs `ask` every `ms` until the returned function is called. */
export function repeat(ask: () => void, ms: number): () => void {
  const timer = setInterval(ask, ms);
  return () => clearInterval(timer);
}

/** Runs `load` just after the render that mounts it, then every `pollMs`, until unmounted. */
export function usePolling(load: () => Promise<void>, pollMs: number) {
  useEffect(() => {
    const first = setTimeout(() => void load(), 0);
    const stop = repeat(() => void load(), pollMs);
    return () => {
      clearTimeout(first);
      stop();
    };
  }, [load, pollMs]);
}
