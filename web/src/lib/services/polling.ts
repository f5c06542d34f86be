import { useEffect } from 'react';

/** Runs `load` just after the render that mounts it, then every `pollMs`, until unmounted. */
export function usePolling(load: () => Promise<void>, pollMs: number) {
  useEffect(() => {
    const first = setTimeout(() => void load(), 0);
    const timer = setInterval(() => void load(), pollMs);
    return () => {
      clearTimeout(first);
      clearInterval(timer);
    };
  }, [load, pollMs]);
}
