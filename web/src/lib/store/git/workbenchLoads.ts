// The workbench's reads: status, branches, history pages and a commit's details. An SSH
// workspace's answers are kept for a while, for every workbench until the page reloads.

import type { GitBranchListResponse, GitCommitDetails, GitHistoryResponse } from '../../bridge/contract.gen';
import { failureText } from '../storeKit';
import { branchFacts, commitDetails, historyPage } from './answers';
import { SharedRuns } from '../../requests/sharedRuns';
import { TimedCache } from '../../requests/timedCache';
import { HISTORY_PAGE_SIZE, historyCacheKey } from './historyPage';
import type { WorkbenchSession } from './workbenchSession';
import type { GitWorkbenchActions, GitWorkbenchData } from './workbenchTypes';

const DIFF_LINES = 10000;

type Loads = Pick<
  GitWorkbenchActions,
  'loadWorkbenchPanel' | 'loadWorkbenchBranches' | 'loadWorkbenchHistory' | 'loadWorkbenchDetails'
>;

type Kind = 'panel' | 'branches' | 'history' | 'details';

export function createWorkbenchLoads(ws: WorkbenchSession): Loads {
  const { bridge } = ws.kit;
  const sshBranches = new TimedCache<GitBranchListResponse>(30000);
  const sshHistory = new TimedCache<GitHistoryResponse>(20000);
  const sshDetails = new TimedCache<GitCommitDetails>(null);
  const detailsInFlight = new SharedRuns<GitCommitDetails>();
  let firstPages = 0;

  /** One read of a kind: busy while it runs, and only the newest one lands or fails. */
  const load = async <T>(
    s: number,
    id: number,
    kind: Kind,
    ask: (wb: GitWorkbenchData) => Promise<T>,
    land: (answer: T, wb: GitWorkbenchData) => Partial<GitWorkbenchData>,
    quiet = false,
  ) => {
    const wb = ws.shown(s);
    if (!wb) return;
    ws.mark(s, kind, true);
    try {
      const answer = await ask(wb);
      if (ws.latest(kind, id))
        ws.patch(s, (w) => ({ ...land(answer, w), errors: { ...w.errors, [kind]: null } }));
    } catch (e) {
      if (ws.latest(kind, id) && !quiet) ws.fail(s, { [kind]: failureText(e) });
    } finally {
      if (ws.latest(kind, id)) ws.mark(s, kind, false);
    }
  };

  /** The SSH cache's answer when there is one and it may serve, else the native one, kept. */
  const cached = async <T>(
    cache: TimedCache<T>,
    key: string,
    ssh: boolean,
    force: boolean,
    ask: () => Promise<T>,
  ) => {
    const known = ssh && !force ? cache.get(key) : undefined;
    if (known) return known;
    const answer = await ask();
    if (ssh) cache.set(key, answer);
    return answer;
  };

  /** An SSH workspace asks once for a commit however many views want it at the same time. */
  const details = async (wb: GitWorkbenchData, sha: string) => {
    const key = [wb.key, sha, DIFF_LINES].join('::');
    return cached(sshDetails, key, wb.ssh, false, () => {
      const ask = () => bridge.getGitCommitDetails(wb.root, sha, DIFF_LINES, wb.workspaceId);
      return wb.ssh ? detailsInFlight.run(key, ask) : ask();
    });
  };

  return {
    loadWorkbenchPanel: () =>
      load(
        ws.now(),
        ws.ticket('panel'),
        'panel',
        (wb) => bridge.getGitOverview(wb.root, wb.workspaceId),
        (overview, wb) => {
          // The Git tab and the project list show the same status.
          if (overview.panel) ws.kit.get().applyGitPanel(wb.workspaceId, overview.panel);
          return { panel: overview.panel ?? null };
        },
      ),

    loadWorkbenchBranches: (force) =>
      load(
        ws.now(),
        ws.ticket('branches'),
        'branches',
        (wb) =>
          cached(sshBranches, wb.workspaceId, wb.ssh, force, () =>
            bridge.listGitBranches(wb.root, wb.workspaceId),
          ),
        (answer) => ({ branches: branchFacts(answer) }),
      ),

    loadWorkbenchHistory: (branch, query, offset, force, quiet = false) =>
      load(
        ws.now(),
        ws.ticket('history'),
        'history',
        (wb) =>
          cached(sshHistory, historyCacheKey(wb.key, branch, query, offset), wb.ssh, force, () =>
            bridge.getGitCommitHistory(
              wb.root,
              { branch, query: query.trim() || null, offset, limit: HISTORY_PAGE_SIZE },
              wb.workspaceId,
            ),
          ),
        (answer, w) => {
          const page = historyPage(answer);
          if (offset === 0 || !w.history)
            return { history: { ...page, key: w.key, firstPage: ++firstPages } };
          // A page lands where it belongs: the list is a window over the whole history, and a
          // page far down may come before the ones above it.
          const commits = w.history.commits.slice();
          page.commits.forEach((c, i) => (commits[offset + i] = c));
          return { history: { ...w.history, ...page, commits } };
        },
        quiet,
      ),

    async loadWorkbenchDetails(sha) {
      const s = ws.now();
      const id = ws.ticket('details');
      await Promise.resolve();
      if (!ws.shown(s) || !ws.latest('details', id)) return;
      if (!sha) ws.patch(s, () => ({ details: null }));
      else
        await load(
          s,
          id,
          'details',
          (wb) => details(wb, sha),
          (answer) => ({ details: commitDetails(answer) }),
        );
    },
  };
}
