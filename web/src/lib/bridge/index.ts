// The page bridge: the one way the page reaches the native side. Which implementation serves is
// decided on every member access, so a shell object that appears later takes over at once.

import { browserFallback } from '../fallback';
import { desktopBridge, type PageBridge } from './desktop';
import { isDesktopShell } from './shell';

export { isDesktopShell } from './shell';
export type { PageBridge, BridgeMethod } from './desktop';

export const bridge: PageBridge = new Proxy({} as PageBridge, {
  get(_target, prop) {
    const impl: PageBridge = isDesktopShell() ? desktopBridge : browserFallback;
    const member: unknown = Reflect.get(impl, prop);
    if (typeof member !== 'function') return member;
    return (...args: unknown[]) => (member as (...a: unknown[]) => unknown).apply(impl, args);
  },
});
