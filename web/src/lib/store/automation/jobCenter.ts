// The job center's lists and intents: the jobs and their runs read together, each list that
// answers replacing its own, and each intent followed by a read of both. Leaving the center drops
// what is still on its way.

import { Latest } from '../../requests/latest';
import { failureOr, type StoreKit } from '../storeKit';
import {
  initialJobsData,
  type AutomationJobActions,
  type AutomationJobsData,
  type AutomationRunControl,
} from './state';

export const JOBS_LOAD_FAILED = '加载自动化任务失败。';
export const ACTION_FAILED = '操作失败。';

type JobCenterActions = Omit<
  AutomationJobActions,
  'showAutomationRun' | 'refreshAutomationRun' | 'dropAutomationRunDetail' | 'followAutomationRunTab'
>;

export function createJobCenterActions(kit: StoreKit): JobCenterActions {
  const { bridge, get, set } = kit;
  const session = new Latest();

  const patch = (mine: number, change: Partial<AutomationJobsData>) => {
    if (session.holds(mine)) set((s) => ({ automationJobs: { ...s.automationJobs, ...change } }));
  };

  /** Busy under `key` while the intent and the read after it run; a failure is the center's error. */
  const act = async (key: string, action: () => Promise<unknown>) => {
    const mine = session.now();
    patch(mine, { busy: key });
    try {
      await action();
      if (session.holds(mine)) await get().loadAutomationJobs();
    } catch (e) {
      patch(mine, { error: failureOr(e, ACTION_FAILED) });
    } finally {
      patch(mine, { busy: null });
    }
  };

  const control = (c: AutomationRunControl, runId: string) => {
    if (c === 'pause') return bridge.pauseAutomationRun(runId);
    if (c === 'resume') return bridge.resumeAutomationRun(runId);
    if (c === 'cancel') return bridge.cancelAutomationRun(runId);
    return bridge.restartAutomationRun(runId);
  };

  return {
    async loadAutomationJobs() {
      const mine = session.now();
      const [j, r] = await Promise.allSettled([
        bridge.listAutomationJobs(),
        bridge.listAutomationJobRuns(null),
      ]);
      const failed = j.status === 'rejected' ? j : r.status === 'rejected' ? r : null;
      patch(mine, {
        ...(j.status === 'fulfilled' ? { jobs: j.value } : {}),
        ...(r.status === 'fulfilled' ? { runs: r.value } : {}),
        loading: false,
        error: failed ? failureOr(failed.reason, JOBS_LOAD_FAILED) : null,
      });
    },

    leaveAutomationJobs() {
      session.drop();
      set({ automationJobs: initialJobsData() });
      void get().showAutomationRun(null);
    },

    runAutomationJob: (jobId, onStarted) =>
      act(`run-${jobId}`, async () => {
        await bridge.createAutomationRunFromJob({ jobId });
        onStarted();
      }),

    controlAutomationRun: (c, runId) => act(`${c}-${runId}`, () => control(c, runId)),

    removeAutomationJob: (jobId, onRemoved) =>
      act(`delete-job-${jobId}`, async () => {
        await bridge.deleteAutomationJob(jobId);
        onRemoved();
      }),

    removeAutomationRun: (runId, onRemoved) =>
      act(`delete-run-${runId}`, async () => {
        await bridge.deleteAutomationRun(runId);
        get().dropAutomationRunDetail();
        onRemoved();
      }),

    async exportAutomationLog(name, text) {
      const mine = session.now();
      try {
        return String(await bridge.saveTextToDownloads(name, text));
      } catch (e) {
        patch(mine, { error: failureOr(e, ACTION_FAILED) });
        return null;
      }
    },
  };
}
