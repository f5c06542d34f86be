// What the native side repaired or set aside on its own (a damaged store copied aside, a settings
// file it could not read, a stored text read with U+FFFD): it hands each text over once, and each
// stays on screen until the user closes it.

import type { StoreKit } from '../storeKit';

export const STARTUP_NOTICE_PREFIX = 'startup-notice-';

export async function showStartupNotices(kit: StoreKit): Promise<void> {
  let texts: string[];
  try {
    texts = await kit.bridge.takeStartupNotices();
  } catch {
    return; // an older native side, or none: nothing to tell
  }
  for (const text of texts) {
    kit.get().upsertFloatingNotification({
      id: STARTUP_NOTICE_PREFIX + text,
      eyebrow: 'Storage',
      title: '已修复的数据',
      message: text,
      tone: 'warning',
    });
  }
}
