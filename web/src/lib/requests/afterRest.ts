// A request that follows typed or picked input waits until the input rests, so a burst of
// changes asks once.

/** Runs `ask` after `ms`; the returned function cancels it, as a newer input or the view's end does. */
export function afterRest(ask: () => void, ms: number): () => void {
  const timer = setTimeout(ask, ms);
  return () => clearTimeout(timer);
}
