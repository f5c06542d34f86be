// The two persistence channels of the page store (one terminal-state writer holding only the newest
// snapshot, and a first-in first-out chat-record queue), the persistence issues, and the stream
// watchdog and stale-stream recovery, kept in streamRecovery.ts and re-exported here.

import type { PageStateChange, PersistedTerminalStateInput } from '../../bridge/contract.gen';
import type { KnownPageState } from './pageStateSync';
import type { ChatSessionRecord, TerminalTabRecord, WorkspaceRecord } from '../records';
import { hasWindow } from './streamRecovery';
import { toPersistedWorkspace } from '../records';
import { isConnectionLost } from '../../bridge/shellScript';

export const START_DELAY_MS = 40;
export const DRAFT_SAVE_DELAY_MS = 180;
// The chat-record queue waits this long for one record's answer, then goes on without it.
export const CHAT_RECORD_WAIT_MS = 30000;

export { INTERRUPTED_NO_TEXT, INTERRUPTED_PARTIAL, finalizeStaleMessage } from '../chat/messages';
export {
  WATCHDOG_PERIOD_MS,
  TIMEOUT_MARGIN_MS,
  MIN_IDLE_LIMIT_MS,
  idleLimitMs,
  isSessionStreaming,
  anythingStreaming,
  recoverStaleStreams,
  StreamWatchdog,
} from './streamRecovery';
export type { RecoveryResult, WatchdogHost } from './streamRecovery';

// A reply's key is its message id: the native side's word on the record of a turn it runs.
export type IssueKey = 'terminalState' | 'chatMessages' | `reply:${string}`;

export interface Snapshot {
  workspaces: WorkspaceRecord[];
  terminalTabs: TerminalTabRecord[];
  activeTerminalTabId: string | null;
  chatSessions: Record<string, ChatSessionRecord>;
}

export type WriteTask = () => Promise<unknown>;

export interface PersistenceDeps {
  /** Saves the state made on `revision`, the stored state's revision it was read at. */
  saveTerminalState: (state: PersistedTerminalStateInput, revision: number | null) => Promise<void>;
  publishIssue: (text: string | null) => void;
  /** False outside a page window (no window object): the channels then start at once. */
  inPageWindow?: () => boolean;
}

export function issueText(key: IssueKey, error: unknown): string {
  const label = key === 'terminalState' ? 'Terminal state' : 'Chat persistence';
  let detail: string;
  if (error instanceof Error) detail = error.message;
  else if (typeof error === 'string') detail = error;
  else detail = 'Unknown persistence error';
  return `${label} failed: ${detail}`;
}

// The whole state: the desktop bridge leaves the conversations out (they travel as chat records
// there), while the browser fallback keeps them only through this save.
export function toPersistedState(snapshot: Snapshot): PersistedTerminalStateInput {
  return {
    workspaces: snapshot.workspaces.map(toPersistedWorkspace),
    terminalTabs: snapshot.terminalTabs.map((tab) => ({ ...tab })),
    activeTerminalTabId: snapshot.activeTerminalTabId,
    chatSessions: { ...snapshot.chatSessions },
  };
}

/** The promise, or a rejection once `ms` passed without its answer: one lost call stalls nothing. */
function withinLimit<T>(promise: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${ms / 1000} 秒内没有应答`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

export class PersistenceChannels {
  private pending: Snapshot | null = null;
  /** The stored state's revision the pending snapshot was taken on. */
  private pendingRevision: number | null = null;
  /** The stored state the page last knew, and its revision; null before it read one. */
  known: KnownPageState | null = null;
  /** A change told before the page had read the stored state: merged once it has. */
  heldChange: PageStateChange | null = null;
  private writerRunning = false;
  private writerTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly queue: WriteTask[] = [];
  private queueRunning = false;
  private queueTimer: ReturnType<typeof setTimeout> | null = null;
  private draftTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly issues = new Map<IssueKey, string>();
  private settledWaiters: (() => void)[] = [];
  private published: string | null = null;
  private readonly deps: PersistenceDeps;
  /** While set, snapshots are dropped: a failed load must not overwrite what is stored. */
  savingBlocked = false;

  constructor(deps: PersistenceDeps) {
    this.deps = deps;
  }

  private inPageWindow(): boolean {
    return (this.deps.inPageWindow ?? hasWindow)();
  }

  queueTerminalStateSave(snapshot: Snapshot): void {
    if (this.savingBlocked) return;
    this.pending = snapshot;
    this.pendingRevision = this.known?.revision ?? null;
    this.requestWriter();
  }

  /**
   * The page now holds the stored state of `revision`: a snapshot still waiting is taken again from
   * `current` (the page's state with the stored one merged in), so it carries no value the stored
   * state has moved past.
   */
  rebase(known: KnownPageState, current: () => Snapshot): void {
    this.known = known;
    if (this.pending) {
      this.pending = current();
      this.pendingRevision = known.revision;
    }
  }

  queueTerminalStateSaveDebounced(read: () => Snapshot): void {
    if (!this.inPageWindow()) return;
    if (this.draftTimer !== null) clearTimeout(this.draftTimer);
    this.draftTimer = setTimeout(() => {
      this.draftTimer = null;
      this.queueTerminalStateSave(read());
    }, DRAFT_SAVE_DELAY_MS);
  }

  enqueueChatRecordWrite(task: WriteTask): void {
    this.queue.push(task);
    this.requestQueue();
  }

  /** The native side's word on a reply's record: the store's refusal, or null once it holds it. */
  reportReplyRecord(messageId: string, error: string | null): void {
    this.reportPersistenceIssue(`reply:${messageId}`, error ?? undefined);
  }

  reportPersistenceIssue(key: IssueKey, error?: unknown): void {
    // A read or write that met a lost connection is no store fault: the connection notice says so.
    if (error !== undefined && isConnectionLost(error)) return;
    if (error === undefined) {
      this.issues.delete(key);
    } else {
      const text = issueText(key, error);
      this.issues.set(key, text);
      console.error(`[quarrow] ${text}`, error);
    }
    const joined = this.issues.size > 0 ? [...this.issues.values()].join(' | ') : null;
    if (joined !== this.published) {
      this.published = joined;
      this.deps.publishIssue(joined);
    }
  }

  /**
   * Sends what is waiting at once and answers when both channels are idle (or after the chat-record
   * limit): a native command that acts on what the page just saved goes out after it.
   */
  settled(): Promise<void> {
    const wait = new Promise<void>((resolve) => this.settledWaiters.push(resolve));
    this.flushNow();
    this.wakeSettled();
    return withinLimit(wait, CHAT_RECORD_WAIT_MS).catch(() => undefined);
  }

  private wakeSettled(): void {
    const idle = !this.writerRunning && !this.pending && !this.queueRunning && this.queue.length === 0;
    if (!idle) return;
    for (const resolve of this.settledWaiters.splice(0)) resolve();
  }

  /** Sends what is waiting at once: used when the page goes away. */
  flushNow(): void {
    if (this.draftTimer !== null) {
      clearTimeout(this.draftTimer);
      this.draftTimer = null;
    }
    if (this.writerTimer !== null) {
      clearTimeout(this.writerTimer);
      this.writerTimer = null;
    }
    if (this.queueTimer !== null) {
      clearTimeout(this.queueTimer);
      this.queueTimer = null;
    }
    if (!this.writerRunning && this.pending) void this.runWriter();
    if (!this.queueRunning && this.queue.length > 0) void this.runQueue();
  }

  private requestWriter(): void {
    if (this.writerRunning) return;
    if (!this.inPageWindow()) {
      void this.runWriter();
      return;
    }
    if (this.writerTimer !== null) return;
    this.writerTimer = setTimeout(() => {
      this.writerTimer = null;
      if (!this.writerRunning && this.pending) void this.runWriter();
    }, START_DELAY_MS);
  }

  private async runWriter(): Promise<void> {
    this.writerRunning = true;
    let held = false;
    while (this.pending && !held) {
      const snapshot = this.pending;
      const revision = this.pendingRevision;
      this.pending = null;
      try {
        await this.deps.saveTerminalState(toPersistedState(snapshot), revision);
        this.reportPersistenceIssue('terminalState');
      } catch (error) {
        held = isConnectionLost(error);
        if (held && !this.pending) {
          this.pending = snapshot;
          this.pendingRevision = revision;
        }
        if (!held) this.reportPersistenceIssue('terminalState', error);
      }
    }
    this.writerRunning = false;
    if (this.pending && !held) this.requestWriter();
    this.wakeSettled();
  }

  private requestQueue(): void {
    if (this.queueRunning) return;
    if (!this.inPageWindow()) {
      void this.runQueue();
      return;
    }
    if (this.queueTimer !== null) return;
    this.queueTimer = setTimeout(() => {
      this.queueTimer = null;
      if (!this.queueRunning && this.queue.length > 0) void this.runQueue();
    }, START_DELAY_MS);
  }

  private async runQueue(): Promise<void> {
    this.queueRunning = true;
    let held = false;
    for (let task = this.queue.shift(); task && !held; task = held ? undefined : this.queue.shift()) {
      try {
        await withinLimit(task(), CHAT_RECORD_WAIT_MS);
        this.reportPersistenceIssue('chatMessages');
      } catch (error) {
        held = isConnectionLost(error);
        if (held) this.queue.unshift(task);
        else this.reportPersistenceIssue('chatMessages', error);
      }
    }
    this.queueRunning = false;
    if (this.queue.length > 0 && !held) this.requestQueue();
    this.wakeSettled();
  }
}
