import { useCallback, useEffect, useRef, useState } from 'react';
import { bridge } from '../bridge';
import type { AutomationJob, AutomationRunDetail, AutomationRunView } from '../bridge/contract.gen';
import type { PersistedConversationSession, StreamChunkEvent } from '../bridge/types';
import { usePolling } from './polling';

// The run's conversation is read as the page's own message record.
export type RunDetail = Omit<AutomationRunDetail, 'conversationSession'> & {
  conversationSession: PersistedConversationSession | null;
};
const jobRuns = () => bridge.listAutomationJobRuns(null);
const runDetail = (runId: string): Promise<RunDetail> => bridge.getAutomationRunDetail(runId);

/** The automation jobs and their runs, read now and every `pollMs`; each list that answers replaces its own. */
export function useAutomationLists(pollMs: number) {
  const [jobs, setJobs] = useState<AutomationJob[]>([]);
  const [runs, setRuns] = useState<AutomationRunView[]>([]);
  const [loading, setLoading] = useState(true);
  // How the latest read went, a new record each time; the page words the failure.
  const [lastRead, setLastRead] = useState<{ failed: boolean; reason: unknown } | null>(null);

  const load = useCallback(async () => {
    const [j, r] = await Promise.allSettled([bridge.listAutomationJobs(), jobRuns()]);
    if (j.status === 'fulfilled') setJobs(j.value);
    if (r.status === 'fulfilled') setRuns(r.value);
    const failed = j.status === 'rejected' ? j : r.status === 'rejected' ? r : null;
    setLastRead({ failed: failed !== null, reason: failed?.reason });
    setLoading(false);
  }, []);

  usePolling(load, pollMs);

  return { jobs, runs, loading, lastRead, load };
}

/**
 * One run's detail: read when `runId` changes, and every `pollMs` while `polling`. Only the answers
 * for the run asked for last are kept.
 */
export function useRunDetail(
  runId: string | null,
  polling: boolean,
  pollMs: number,
  handlers: {
    onDetail(detail: RunDetail, first: boolean): void;
    onFailure(reason: unknown): void;
    onSettled(): void;
  },
) {
  const latest = useRef<string | null>(null);
  const current = useRef(handlers);
  useEffect(() => {
    current.current = handlers;
  });

  useEffect(() => {
    latest.current = runId;
    if (!runId) return;
    let live = true;
    runDetail(runId)
      .then((d) => {
        if (live && latest.current === runId) current.current.onDetail(d, true);
      })
      .catch((e: unknown) => {
        if (live && latest.current === runId) current.current.onFailure(e);
      })
      .finally(() => {
        if (live && latest.current === runId) current.current.onSettled();
      });
    return () => {
      live = false;
    };
  }, [runId]);

  const polled = polling ? runId : null;
  useEffect(() => {
    if (!polled) return;
    const timer = setInterval(() => {
      runDetail(polled)
        .then((d) => {
          if (latest.current === polled) current.current.onDetail(d, false);
        })
        .catch((e: unknown) => {
          if (latest.current === polled) current.current.onFailure(e);
        });
    }, pollMs);
    return () => clearInterval(timer);
  }, [polled, pollMs]);
}

/** The stream chunks of one terminal tab's turns, while `tabId` is set. */
export function useTabStream(tabId: string | null, onChunk: (chunk: StreamChunkEvent) => void) {
  const current = useRef(onChunk);
  useEffect(() => {
    current.current = onChunk;
  });
  useEffect(() => {
    if (!tabId) return;
    let stop: (() => void) | null = null;
    let gone = false;
    void bridge
      .onStream((event) => {
        if (event.terminalTabId === tabId) current.current(event);
      })
      .then((unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      });
    return () => {
      gone = true;
      stop?.();
    };
  }, [tabId]);
}
