// What the workbench's actions share: which workbench is shown, one counter per kind of answer so
// that only the newest lands, and the small setters of its busy marks and failures.

import { Latest } from '../../requests/latest';
import type { StoreKit } from '../storeKit';
import { EMPTY_PREVIEW } from './answers';
import type { GitWorkbenchData, GitWorkbenchTarget, WorkbenchFailure, WorkbenchWork } from './workbenchTypes';

type Counter = 'panel' | 'branches' | 'history' | 'details' | 'preview' | 'pushDetails';

export interface WorkbenchSession {
  kit: StoreKit;
  /** The session of the workbench shown now. */
  now(): number;
  start(target: GitWorkbenchTarget): number;
  end(session: number): void;
  /** The workbench while `session` is still shown. */
  shown(session: number): GitWorkbenchData | null;
  patch(session: number, change: (wb: GitWorkbenchData) => Partial<GitWorkbenchData>): void;
  mark(session: number, work: WorkbenchWork, on: boolean): void;
  fail(session: number, failures: Partial<Record<WorkbenchFailure, string | null>>): void;
  /** A new ticket of the kind; the ones before it are stale from now on. */
  ticket(counter: Counter): number;
  latest(counter: Counter, ticket: number): boolean;
}

export function workbenchKey(target: Pick<GitWorkbenchTarget, 'root' | 'workspaceId'>): string {
  return `${target.workspaceId || 'local'}:${target.root}`;
}

export function freshWorkbench(target: GitWorkbenchTarget): GitWorkbenchData {
  return {
    ...target,
    key: workbenchKey(target),
    panel: null,
    branches: null,
    history: null,
    details: null,
    historyTick: 0,
    busy: {},
    errors: {},
    pushPreview: EMPTY_PREVIEW,
    pushDetails: null,
  };
}

export function createWorkbenchSession(kit: StoreKit): WorkbenchSession {
  const sessions = new Latest();
  const counters: Record<Counter, Latest> = {
    panel: new Latest(),
    branches: new Latest(),
    history: new Latest(),
    details: new Latest(),
    preview: new Latest(),
    pushDetails: new Latest(),
  };
  const shown = (s: number) => (sessions.holds(s) ? kit.get().gitWorkbench : null);
  const patch: WorkbenchSession['patch'] = (s, change) =>
    kit.set((state) =>
      sessions.holds(s) && state.gitWorkbench
        ? { gitWorkbench: { ...state.gitWorkbench, ...change(state.gitWorkbench) } }
        : {},
    );
  return {
    kit,
    now: () => sessions.now(),
    start(target) {
      const session = sessions.take();
      kit.set({ gitWorkbench: freshWorkbench(target) });
      return session;
    },
    end(s) {
      if (!sessions.holds(s)) return;
      sessions.drop();
      kit.set({ gitWorkbench: null });
    },
    shown,
    patch,
    mark: (s, work, on) => patch(s, (wb) => ({ busy: { ...wb.busy, [work]: on } })),
    fail: (s, failures) => patch(s, (wb) => ({ errors: { ...wb.errors, ...failures } })),
    ticket: (counter) => counters[counter].take(),
    latest: (counter, ticket) => counters[counter].holds(ticket),
  };
}
