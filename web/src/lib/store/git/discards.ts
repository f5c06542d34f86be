// Every discard the page makes: the files' changes go, what they held waits in the trash, and
// the page says where and offers to bring it back. The panel, the Git tab and the workbench all
// discard through here.

import type { TrashedItem } from '../../bridge/contract.gen';
import type { TrashedIn } from '../notices/state';
import type { StoreKit } from '../storeKit';

/** The offer's title for `paths` discarded. */
export function discardTitle(paths: readonly string[]): string {
  return paths.length === 1 ? `已丢弃 ${paths[0]} 的改动` : `已丢弃 ${paths.length} 个文件的改动`;
}

/**
 * Discards each path in order; the first failure stops the run and is thrown, after the offer for
 * what was discarded before it. `restored` runs after an undo.
 */
export async function discardFiles(
  kit: StoreKit,
  workspace: TrashedIn,
  paths: readonly string[],
  restored: () => void,
): Promise<void> {
  const removed: TrashedItem[] = [];
  const done: string[] = [];
  try {
    for (const path of paths) {
      removed.push(...(await kit.bridge.discardGitFile(workspace.rootPath, path, workspace.id)));
      done.push(path);
    }
  } finally {
    if (done.length > 0) kit.get().offerTrashUndo(workspace, removed, discardTitle(done), restored);
  }
}
