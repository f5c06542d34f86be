// The browser fallback: the bridge's implementation when the page runs without the desktop shell.
// Its answers are computed in the page and kept in local storage.

import { desktopBridge, type BridgeMethod, type PageBridge } from '../bridge/desktop';
import { derivedMethods } from '../bridge/commandMethods';
import { FallbackNative } from './nativeSide';
import { automationMembers } from './automationMembers';
import { catalogMembers } from './catalogMembers';
import { fileMembers } from './fileMembers';
import { outsideMembers } from './outsideMembers';
import { stateMembers } from './stateMembers';

/** Every member's refusal when the browser offers no local storage to keep the fallback's state in. */
export function fallbackUnavailableText(method: string): string {
  return `${method} needs the Quarrow desktop shell or the browser's local storage.`;
}

function pageStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** The fallback over one storage; `storage` is the page's local storage outside tests. */
export function createBrowserFallback(storage: Storage): PageBridge {
  let native: FallbackNative | null = null;
  // The state is read on first use, so merely loading the module touches no storage.
  const n = () => (native ??= new FallbackNative(storage));
  // Typed as the bridge: a member the page writes itself missing, or an answer other than the
  // contract's record, fails tsc. A command sent as it is and answered by nothing here refuses.
  const fallback: PageBridge = {
    ...refusing(
      derivedMethods.map(([method]) => method),
      desktopOnlyText,
    ),
    ...stateMembers(n),
    ...outsideMembers(),
    ...fileMembers(n),
    ...catalogMembers(n),
    ...automationMembers(storage),
  };
  return fallback;
}

/** The refusal of a command the fallback cannot imitate. */
export function desktopOnlyText(method: string): string {
  return `${method} is only available in the desktop runtime.`;
}

/** Each member refusing with its text. */
function refusing<M extends string>(members: readonly M[], text: (member: M) => string) {
  const refusal = (member: M) => (): Promise<never> => Promise.reject(new Error(text(member)));
  // A refusal takes no argument and never answers, so it fits every member's type.
  return Object.fromEntries(members.map((m) => [m, refusal(m)])) as Record<M, () => Promise<never>>;
}

const storage = pageStorage();
// Without a storage to keep its state in, every member refuses.
export const browserFallback: PageBridge = storage
  ? createBrowserFallback(storage)
  : refusing(Object.keys(desktopBridge) as BridgeMethod[], fallbackUnavailableText);
