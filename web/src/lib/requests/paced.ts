// Many requests of one kind sent a few at a time: what a lane of the native side takes at once, so a
// burst (a tree's refresh of every open folder) is never refused, and a refusal is asked again.
import { failureText } from './failure';

/** Runs `run` over `items` in their order, at most `atOnce` at a time; resolves when all ended. */
export async function paced<T>(items: readonly T[], atOnce: number, run: (item: T) => Promise<void>) {
  let next = 0;
  const worker = async () => {
    while (next < items.length) await run(items[next++]);
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(atOnce, items.length)) }, worker));
}

/** The native side refused the call unrun (its lane was full, or it waited too long there). */
export const refusedUnrun = (error: unknown) => failureText(error).startsWith('未启动：');

/** The waits before each new try of a call refused unrun. */
export const REFUSED_RETRY_WAITS_MS = [500, 1000, 2000, 4000];

/** `ask`, asked again after each wait while the native side refuses it unrun; other failures throw. */
export async function retriedWhenRefused<T>(
  ask: () => Promise<T>,
  waits: readonly number[] = REFUSED_RETRY_WAITS_MS,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((done) => setTimeout(done, ms)),
): Promise<T> {
  for (const wait of waits) {
    try {
      return await ask();
    } catch (e) {
      if (!refusedUnrun(e)) throw e;
      await sleep(wait);
    }
  }
  return ask();
}
