// What a push would send: the commits ahead of the target and the details of one of them, for
// the push and sync dialogs. A newer question or a closed dialog drops an answer still due.

import { failureText } from '../storeKit';
import { EMPTY_PREVIEW, commitDetails, pushPreview } from './answers';
import type { WorkbenchSession } from './workbenchSession';
import type { GitWorkbenchActions } from './workbenchTypes';

const DETAIL_LINES = 10000;

type Preview = Pick<
  GitWorkbenchActions,
  'loadPushPreview' | 'dropPushPreview' | 'loadPushCommitDetails' | 'dropPushCommitDetails'
>;

export function createPushPreviewActions(ws: WorkbenchSession): Preview {
  const { bridge } = ws.kit;
  return {
    async loadPushPreview(remote, branch, limit) {
      const s = ws.now();
      const wb = ws.shown(s);
      if (!wb) return;
      const id = ws.ticket('preview');
      const r = remote.trim();
      const b = branch.trim();
      if (!wb.root || !r || !b) {
        ws.patch(s, () => ({ pushPreview: EMPTY_PREVIEW }));
        return;
      }
      ws.patch(s, (w) => ({ pushPreview: { ...w.pushPreview, loading: true } }));
      try {
        const answer = await bridge.getGitPushPreview(
          wb.root,
          { remote: r, branch: b, limit },
          wb.workspaceId,
        );
        if (ws.latest('preview', id)) ws.patch(s, () => ({ pushPreview: pushPreview(answer) }));
      } catch (e) {
        if (ws.latest('preview', id))
          ws.patch(s, () => ({ pushPreview: { ...EMPTY_PREVIEW, error: failureText(e) } }));
      }
    },

    dropPushPreview(reset) {
      ws.ticket('preview');
      if (reset) ws.patch(ws.now(), () => ({ pushPreview: EMPTY_PREVIEW }));
    },

    async loadPushCommitDetails(sha) {
      const s = ws.now();
      const wb = ws.shown(s);
      if (!wb) return;
      const id = ws.ticket('pushDetails');
      try {
        const answer = await bridge.getGitCommitDetails(wb.root, sha, DETAIL_LINES, wb.workspaceId);
        if (ws.latest('pushDetails', id))
          ws.patch(s, () => ({ pushDetails: { sha, details: commitDetails(answer), error: null } }));
      } catch (e) {
        if (ws.latest('pushDetails', id))
          ws.patch(s, () => ({ pushDetails: { sha, details: null, error: failureText(e) } }));
      }
    },

    dropPushCommitDetails() {
      ws.ticket('pushDetails');
      ws.patch(ws.now(), () => ({ pushDetails: null }));
    },
  };
}
