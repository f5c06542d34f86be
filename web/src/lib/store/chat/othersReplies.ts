// A reply of a turn this page did not start (another page's): the tab's stored session is read
// again, where the turn is joined as the native side runs it, or found ended.

import type { StoreKit } from '../storeKit';

/** Joins the reply of `messageId` in `tabId`, once at a time; `after` runs when it is read. */
export function createOthersReplies(kit: StoreKit) {
  const { get } = kit;
  // Replies this page is reading in, so it reads each once.
  const joining = new Set<string>();
  return (tabId: string, messageId: string, after?: () => void) => {
    const session = get().chatSessions[tabId];
    const key = `${tabId}:${messageId}`;
    if (!session || session.messagesPending || joining.has(key)) {
      after?.();
      return;
    }
    joining.add(key);
    void get()
      .rereadTerminalSession(tabId)
      .finally(() => {
        joining.delete(key);
        after?.();
      });
  };
}
