// The stream watchdog and the stale-stream recovery it shares with start-up: replies left streaming
// by a turn that died are closed once idle past the limit.

import { reduceMessages } from '../chat/messages';
import type { ChatSessionRecord, TerminalTabRecord } from '../records';
import { settingsDefaults } from '../../settingsDefaults';

export const WATCHDOG_PERIOD_MS = 3000;
export const TIMEOUT_MARGIN_MS = 10000;
export const MIN_IDLE_LIMIT_MS = 60000;

export function hasWindow(): boolean {
  return typeof window !== 'undefined';
}

export function idleLimitMs(processTimeoutMs: number | null | undefined): number {
  const timeout = typeof processTimeoutMs === 'number' ? processTimeoutMs : settingsDefaults.processTimeoutMs;
  return Math.max(timeout + TIMEOUT_MARGIN_MS, MIN_IDLE_LIMIT_MS);
}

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
