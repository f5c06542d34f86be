import { useCallback, useEffect, useRef, useState } from 'react';
import { bridge } from '../bridge';
import type {
  AutomationWorkflow,
  AutomationWorkflowRun,
  AutomationWorkflowRunDetail,
  PersistedChatMessage,
} from '../bridge/contract.gen';
import { usePolling } from './polling';

/**
 * The workflows and their runs, read now and every `pollMs`; each list that answers replaces its
 * own, so the workflows stay usable while the runs fail. `tick` counts the reads.
 */
export function useWorkflowLists(pollMs: number) {
  const [workflows, setWorkflows] = useState<AutomationWorkflow[]>([]);
  const [runs, setRuns] = useState<AutomationWorkflowRun[]>([]);
  const [loading, setLoading] = useState(true);
  // How the latest read went, a new record each time; the page words the failure.
  const [lastRead, setLastRead] = useState<{ failed: boolean; reason: unknown } | null>(null);
  const [tick, setTick] = useState(0);

  const load = useCallback(async () => {
    const [w, r] = await Promise.allSettled([
      bridge.listAutomationWorkflows(),
      bridge.listAutomationWorkflowRuns(null),
    ]);
    if (w.status === 'fulfilled') setWorkflows(w.value);
    if (r.status === 'fulfilled') setRuns(r.value);
    const failed = w.status === 'rejected' ? w : r.status === 'rejected' ? r : null;
    setLastRead({ failed: failed !== null, reason: failed?.reason });
    setLoading(false);
    setTick((n) => n + 1);
  }, []);

  usePolling(load, pollMs);

  return { workflows, runs, loading, lastRead, tick, load };
}

/**
 * The detail of run `runId`, read again whenever `tick` changes; only the newest request's answer
 * lands, and a failed read leaves none. `answeredFor` is the run the last answer was for.
 */
export function useWorkflowRunDetail(runId: string | null, tick: number) {
  const [detail, setDetail] = useState<AutomationWorkflowRunDetail | null>(null);
  const [answeredFor, setAnsweredFor] = useState<string | null>(null);
  const request = useRef(0);
  useEffect(() => {
    const mine = ++request.current;
    if (!runId) return;
    bridge
      .getAutomationWorkflowRunDetail(runId)
      .then((d) => {
        if (mine === request.current) setDetail(d);
      })
      .catch(() => {
        if (mine === request.current) setDetail(null);
      })
      .finally(() => {
        if (mine === request.current) setAnsweredFor(runId);
      });
  }, [runId, tick]);
  return { detail, answeredFor };
}

/**
 * The conversation of the run a workflow node started, read again when `refresh` changes; a failed
 * read gives the run without messages.
 */
export function useChildRunMessages(childRunId: string | null, refresh: string) {
  const [child, setChild] = useState<{ runId: string; messages?: PersistedChatMessage[] } | null>(null);
  useEffect(() => {
    if (!childRunId) return;
    let live = true;
    bridge
      .getAutomationRunDetail(childRunId)
      .then((d) => {
        if (live) setChild({ runId: childRunId, messages: d.conversationSession?.messages ?? [] });
      })
      .catch(() => live && setChild({ runId: childRunId }));
    return () => {
      live = false;
    };
  }, [childRunId, refresh]);
  return child && child.runId === childRunId ? child : null;
}
