// What the fallback's member groups share: the answers that do nothing or refuse, and listeners.

import type { PageBridge } from '../bridge/desktop';
import type { FallbackNative } from './nativeSide';

export type Members = Partial<PageBridge>;
/** The page-side native imitation, made on first use. */
export type NativeOf = () => FallbackNative;

export const nothing = async () => undefined;
export const refuse = (text: string) => async (): Promise<never> => {
  throw new Error(text);
};
export const subscribe =
  <T>(set: () => Set<(p: T) => void>) =>
  async (listener: (p: T) => void) => {
    const own = set();
    own.add(listener);
    return () => void own.delete(listener);
  };
