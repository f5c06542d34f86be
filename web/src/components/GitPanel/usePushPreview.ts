import { useEffect } from 'react';
import { afterRest } from '../../lib/requests/afterRest';
import { EMPTY_PREVIEW } from '../../lib/store/git/answers';
import type { PushPreview } from '../../lib/store/git/workbenchTypes';
import { pageStore, usePageStore } from '../../lib/store/store';

const git = () => pageStore.store.getState();

/** The commits a push to `remote`/`branch` would send, asked for once the fields rest. */
export function usePushPreview(remote: string, branch: string, limit: number): PushPreview {
  const preview = usePageStore((s) => s.gitWorkbench?.pushPreview ?? EMPTY_PREVIEW);
  useEffect(() => {
    const cancel = afterRest(() => void git().loadPushPreview(remote, branch, limit), 180);
    return () => {
      // A newer change or the closing drops an answer still due.
      git().dropPushPreview(false);
      cancel();
    };
  }, [remote, branch, limit]);
  useEffect(() => () => git().dropPushPreview(true), []);
  return preview;
}
