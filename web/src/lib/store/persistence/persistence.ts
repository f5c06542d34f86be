// The two persistence channels of the page store (one terminal-state writer holding only the newest
// snapshot, and a first-in first-out chat-record queue), the persistence issues, and the stream
// watchdog with the stale-stream recovery it shares with start-up.

import type { PageStateChange, PersistedTerminalStateInput } from '../../bridge/contract.gen';
import type { KnownPageState } from './pageStateSync';
import { reduceMessages } from '../chat/messages';
import type { ChatSessionRecord, TerminalTabRecord, WorkspaceRecord } from '../records';
import { toPersistedWorkspace } from '../records';
import { settingsDefaults } from '../../settingsDefaults';
import { CONNECTION_LOST } from '../../bridge/shellScript';

export const START_DELAY_MS = 40;
export const DRAFT_SAVE_DELAY_MS = 180;
export const WATCHDOG_PERIOD_MS = 3000;
export const TIMEOUT_MARGIN_MS = 10000;
export const MIN_IDLE_LIMIT_MS = 60000;
// The chat-record queue waits this long for one record's answer, then goes on without it.
export const CHAT_RECORD_WAIT_MS = 30000;

export { INTERRUPTED_NO_TEXT, INTERRUPTED_PARTIAL, finalizeStaleMessage } from '../chat/messages';

export type IssueKey = 'terminalState' | 'chatMessages';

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

function hasWindow(): boolean {
  return typeof window !== 'undefined';
}

export function idleLimitMs(processTimeoutMs: number | null | undefined): number {
  const timeout = typeof processTimeoutMs === 'number' ? processTimeoutMs : settingsDefaults.processTimeoutMs;
  return Math.max(timeout + TIMEOUT_MARGIN_MS, MIN_IDLE_LIMIT_MS);
}

// A write refused because the page lost its Quarrow: the connection notice already says so, and
// the write waits for the next one instead of being dropped.
function lostConnection(error: unknown): boolean {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return text.includes(CONNECTION_LOST);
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

  reportPersistenceIssue(key: IssueKey, error?: unknown): void {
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
        held = lostConnection(error);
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
        held = lostConnection(error);
        if (held) this.queue.unshift(task);
        else this.reportPersistenceIssue('chatMessages', error);
      }
    }
    this.queueRunning = false;
    if (this.queue.length > 0 && !held) this.requestQueue();
    this.wakeSettled();
  }
}

// ---- stale-stream recovery ----

export function isSessionStreaming(session: ChatSessionRecord | undefined): boolean {
  return Boolean(session?.messages.some((message) => message.isStreaming));
}

export function anythingStreaming(
  tabs: TerminalTabRecord[],
  sessions: Record<string, ChatSessionRecord>,
): boolean {
  return tabs.some((tab) => tab.status === 'streaming') || Object.values(sessions).some(isSessionStreaming);
}

export interface RecoveryResult {
  recovered: boolean;
  tabs: TerminalTabRecord[];
  sessions: Record<string, ChatSessionRecord>;
}

/**
 * Closes the streaming replies that died: with `force` every one, else those idle past the limit.
 * `running` (tab to message id) names the turns the native side still runs: those replies stay
 * open and their tabs streaming.
 */
export function recoverStaleStreams(
  tabs: TerminalTabRecord[],
  sessions: Record<string, ChatSessionRecord>,
  idleLimit: number,
  force: boolean,
  now: number,
  running: ReadonlyMap<string, string> = new Map(),
): RecoveryResult {
  const streamingTabs = new Set(
    tabs.filter((tab) => tab.status === 'streaming' && !running.has(tab.id)).map((tab) => tab.id),
  );
  const recoveredTabs = new Set<string>();
  const nextSessions: Record<string, ChatSessionRecord> = {};
  for (const [tabId, session] of Object.entries(sessions)) {
    const live = running.get(tabId);
    const keep = new Set(live ? [live] : []);
    const dying = session.messages.some((m) => m.isStreaming && !keep.has(m.id));
    const candidate = streamingTabs.has(tabId) || dying;
    const updated = Date.parse(session.updatedAt);
    const stale = Number.isNaN(updated) || now - updated >= idleLimit;
    if (!candidate || !(force || stale)) {
      nextSessions[tabId] = session;
      continue;
    }
    if (!live) recoveredTabs.add(tabId);
    nextSessions[tabId] = dying
      ? {
          ...session,
          messages: reduceMessages(session.messages, { type: 'finalizeStale', keep }),
          updatedAt: new Date(now).toISOString(),
        }
      : session;
  }
  const changed = Object.keys(sessions).some((tabId) => nextSessions[tabId] !== sessions[tabId]);
  for (const tabId of streamingTabs) if (!(tabId in sessions)) recoveredTabs.add(tabId);
  if (recoveredTabs.size === 0 && !changed) return { recovered: false, tabs, sessions };
  return {
    recovered: true,
    tabs: tabs.map((tab) => (recoveredTabs.has(tab.id) ? { ...tab, status: 'idle' } : tab)),
    sessions: nextSessions,
  };
}

export interface WatchdogHost {
  read: () => {
    terminalTabs: TerminalTabRecord[];
    chatSessions: Record<string, ChatSessionRecord>;
    processTimeoutMs: number | null | undefined;
  };
  storeRecovery: (tabs: TerminalTabRecord[], sessions: Record<string, ChatSessionRecord>) => void;
  /** The turns the native side runs (tab to message id): their replies are not stale however silent. */
  running?: () => Promise<ReadonlyMap<string, string>>;
  inPageWindow?: () => boolean;
}

export class StreamWatchdog {
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly host: WatchdogHost;

  constructor(host: WatchdogHost) {
    this.host = host;
  }

  get running(): boolean {
    return this.timer !== null;
  }

  ensure(): void {
    if (!(this.host.inPageWindow ?? hasWindow)()) return;
    const state = this.host.read();
    if (!anythingStreaming(state.terminalTabs, state.chatSessions)) {
      this.stop();
      return;
    }
    if (this.timer !== null) return;
    this.timer = setInterval(() => this.tick(), WATCHDOG_PERIOD_MS);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  private ticking = false;

  private tick(): void {
    if (this.ticking) return;
    const silent = (running: ReadonlyMap<string, string>) => {
      const state = this.host.read();
      return recoverStaleStreams(
        state.terminalTabs,
        state.chatSessions,
        idleLimitMs(state.processTimeoutMs),
        false,
        Date.now(),
        running,
      );
    };
    const first = silent(new Map());
    if (!first.recovered) {
      if (!anythingStreaming(first.tabs, first.sessions)) this.stop();
      return;
    }
    // A reply silent past the limit may be a turn that waits (on an approval, on the model):
    // the native side says whether it still runs.
    this.ticking = true;
    void (this.host.running?.() ?? Promise.resolve(new Map<string, string>()))
      .catch(() => new Map<string, string>())
      .then((running) => {
        this.ticking = false;
        const result = silent(running);
        if (result.recovered) this.host.storeRecovery(result.tabs, result.sessions);
        if (!anythingStreaming(result.tabs, result.sessions)) this.stop();
      });
  }
}
