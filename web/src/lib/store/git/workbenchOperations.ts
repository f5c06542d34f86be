// What the workbench asks git to do: the worktree's files, a commit, a branch's life and the
// remote operations; each ends by reading the workbench again.

import { failureText } from '../storeKit';
import { discardFiles } from './discards';
import type { WorkbenchSession } from './workbenchSession';
import type { BranchOperation, GitWorkbenchActions, WorktreeFileAction } from './workbenchTypes';

type Operations = Pick<
  GitWorkbenchActions,
  | 'refreshWorkbench'
  | 'runWorktreeFiles'
  | 'commitWorkbench'
  | 'quickPushWorkbench'
  | 'runBranchOperation'
  | 'pullWorkbench'
  | 'pushWorkbench'
  | 'syncWorkbench'
  | 'fetchWorkbench'
  | 'cancelWorkbenchRemote'
>;

type Reads = Pick<GitWorkbenchActions, 'loadWorkbenchPanel' | 'loadWorkbenchBranches'>;

const FILE_CALLS = {
  stage: 'stageGitFile',
  unstage: 'unstageGitFile',
  discard: 'discardGitFile',
} as const satisfies Record<WorktreeFileAction, string>;

/** Each path's stage or unstage in order; a discard through its one owner, with its way back. */
async function runFiles(
  ws: WorkbenchSession,
  reads: Reads,
  action: WorktreeFileAction,
  paths: string[],
  wb: { root: string; workspaceId: string },
): Promise<void> {
  if (action === 'discard') {
    const workspace = { id: wb.workspaceId, rootPath: wb.root };
    await discardFiles(ws.kit, workspace, paths, () => void reads.loadWorkbenchPanel());
    return;
  }
  for (const path of paths) await ws.kit.bridge[FILE_CALLS[action]](wb.root, path, wb.workspaceId);
}

export function createWorkbenchOperations(ws: WorkbenchSession, reads: Reads): Operations {
  const { bridge } = ws.kit;

  /** Status and branches again, then the history from its first page. */
  const reload = async (s: number) => {
    await Promise.all([reads.loadWorkbenchPanel(), reads.loadWorkbenchBranches(true)]);
    ws.patch(s, (w) => ({ historyTick: w.historyTick + 1 }));
  };

  const branchCall = (root: string, workspaceId: string, op: BranchOperation) => {
    switch (op.kind) {
      case 'create':
        return bridge.createGitBranch(root, op.name, op.source, op.checkout, workspaceId);
      case 'rename':
        return bridge.renameGitBranch(root, op.from, op.to, workspaceId);
      case 'delete':
        return bridge.deleteGitBranch(root, op.name, false, workspaceId);
      case 'merge':
        return bridge.mergeGitBranch(root, op.source, workspaceId);
    }
  };

  const push = async (
    s: number,
    run: (root: string, workspaceId: string) => Promise<unknown>,
  ): Promise<void> => {
    const wb = ws.shown(s);
    if (!wb) return;
    ws.mark(s, 'push', true);
    ws.fail(s, { push: null, operation: null });
    try {
      await run(wb.root, wb.workspaceId);
      await reload(s);
    } catch (e) {
      const text = failureText(e);
      ws.fail(s, { push: text, operation: text });
    } finally {
      ws.mark(s, 'push', false);
    }
  };

  /** A pull, sync or fetch: its own busy mark, the failure shown over the workbench. */
  const remote = async (
    work: 'pull' | 'sync' | 'fetch',
    run: (root: string, workspaceId: string) => Promise<unknown>,
  ): Promise<boolean> => {
    const s = ws.now();
    const wb = ws.shown(s);
    if (!wb) return false;
    ws.mark(s, work, true);
    ws.fail(s, work === 'fetch' ? { operation: null } : { operation: null, push: null, commit: null });
    try {
      await run(wb.root, wb.workspaceId);
      await reload(s);
      return true;
    } catch (e) {
      ws.fail(s, { operation: failureText(e) });
      return false;
    } finally {
      ws.mark(s, work, false);
    }
  };

  return {
    async refreshWorkbench() {
      const s = ws.now();
      ws.fail(s, { operation: null });
      ws.mark(s, 'refresh', true);
      try {
        await reload(s);
      } finally {
        ws.mark(s, 'refresh', false);
      }
    },

    async runWorktreeFiles(action, paths) {
      const s = ws.now();
      const wb = ws.shown(s);
      if (!wb) return;
      ws.fail(s, { commit: null, push: null, panel: null });
      try {
        await runFiles(ws, reads, action, paths, wb);
        await reads.loadWorkbenchPanel();
      } catch (e) {
        ws.fail(s, { panel: failureText(e) });
      }
    },

    async commitWorkbench(message, stageAll, onCommitted) {
      const text = message.trim();
      const s = ws.now();
      const wb = ws.shown(s);
      if (!text || !wb) return;
      ws.fail(s, { commit: null, push: null, panel: null });
      ws.mark(s, 'commit', true);
      try {
        await bridge.commitGitChanges(wb.root, text, { stageAll }, wb.workspaceId);
        onCommitted();
        await reload(s);
      } catch (e) {
        ws.fail(s, { commit: failureText(e) });
      } finally {
        ws.mark(s, 'commit', false);
      }
    },

    quickPushWorkbench: () => push(ws.now(), (root, id) => bridge.pushGit(root, null, null, {}, id)),

    async runBranchOperation(op, onDone) {
      const s = ws.now();
      const wb = ws.shown(s);
      if (!wb) return;
      ws.mark(s, 'branchOp', true);
      ws.fail(s, { operation: null });
      try {
        await branchCall(wb.root, wb.workspaceId, op);
        onDone();
        await reads.loadWorkbenchBranches(true);
        await reads.loadWorkbenchPanel();
        ws.patch(s, (w) => ({ historyTick: w.historyTick + 1 }));
      } catch (e) {
        ws.fail(s, { operation: failureText(e) });
      } finally {
        ws.mark(s, 'branchOp', false);
      }
    },

    pullWorkbench: (remoteName, branch, option) =>
      remote('pull', (root, id) => bridge.pullGit(root, remoteName, branch, option, id)),

    pushWorkbench: (r) =>
      push(ws.now(), (root, id) =>
        bridge.pushGit(
          root,
          r.remote,
          r.target,
          {
            pushTags: r.pushTags,
            noVerify: r.noVerify,
            forceWithLease: r.forceWithLease,
            pushToGerrit: r.pushToGerrit,
            topic: r.topic,
            reviewers: r.reviewers,
            cc: r.cc,
          },
          id,
        ),
      ),

    syncWorkbench: async (remoteName, branch) => {
      await remote('sync', (root, id) => bridge.syncGit(root, remoteName, branch, id));
    },

    fetchWorkbench: async () => {
      await remote('fetch', (root, id) => bridge.fetchGit(root, null, id));
    },

    cancelWorkbenchRemote: async () => {
      const wb = ws.shown(ws.now());
      const failed = (e: unknown) => ws.fail(ws.now(), { operation: failureText(e) });
      if (wb) await bridge.cancelGitNetwork(wb.root, wb.workspaceId).catch(failed);
    },
  };
}
