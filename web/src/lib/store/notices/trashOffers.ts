// What a trash or a discard put away, said where the user finds it, with the way back: the items
// go back where the page's paths name them (a discard's copy only over the text the discard left).

import type { RestoredItem, TrashedItem } from '../../bridge/contract.gen';
import type { StoreKit } from '../storeKit';
import type { NoticeActions, TrashedIn } from './state';

const SHOWN = 3;

/** Where the items went, as the offer says it. */
export function trashedText(items: readonly TrashedItem[]): string {
  const lines = items
    .slice(0, SHOWN)
    .map((item) =>
      item.copy
        ? `${item.path} 改动前的内容已存入：${item.trashedTo}`
        : `${item.path} 已移到：${item.trashedTo}`,
    );
  if (items.length > SHOWN) lines.push(`还有 ${items.length - SHOWN} 项，在同一个回收站里。`);
  return lines.join('\n');
}

/** Why some items did not come back; null when all did. */
export function restoreFailure(results: readonly RestoredItem[]): string | null {
  const failed = results.filter((r) => !r.restored);
  if (failed.length === 0) return null;
  return failed.map((r) => `${r.path} 没有恢复：${r.error ?? '原因不明'}`).join('\n');
}

export function createTrashOfferActions(kit: StoreKit, offerUndo: NoticeActions['offerUndo']) {
  const { bridge } = kit;
  return {
    offerSessionFilesUndo(items: readonly TrashedItem[], title: string, restored?: () => void) {
      if (items.length === 0) return;
      offerUndo({
        title,
        message: trashedText(items),
        undo: async () => {
          const results = await bridge.restoreWorkspaceSessions({ items: [...items] });
          restored?.();
          return restoreFailure(results);
        },
      });
    },

    offerTrashUndo(
      workspace: TrashedIn,
      items: readonly TrashedItem[],
      title: string,
      restored?: () => void,
    ) {
      // An item with no entry went nowhere a way back can reach (the browser's fallback).
      const kept = items.filter((item) => item.entry !== '');
      if (kept.length === 0) return;
      offerUndo({
        title,
        message: trashedText(kept),
        undo: async () => {
          const results = await bridge.restoreTrashedItems(workspace.rootPath, { items: kept }, workspace.id);
          restored?.();
          return restoreFailure(results);
        },
      });
    },
  };
}
