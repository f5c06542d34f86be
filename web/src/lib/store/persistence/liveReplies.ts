// A stored reply still marked streaming is one of three: its turn still runs (shown as the native
// side has it, its later events joined), its turn ended after the store was read (the store holds
// its end now, written before the turn left the native side's list: it is read again), or the
// program that ran it died, or the page that stored it went before its turn started (closed as
// stale). Start-up, a tab read when it is shown, and the stream watchdog all ask this one question.

import type { RunningTurn } from '../../bridge/types';
import { normalizeCliText } from '../../chat/cliText';
import type { ChatMessage, ChatSessionRecord, TerminalTabRecord } from '../records';
import { nowIso } from '../records';
import type { StoreKit } from '../storeKit';
import { idleLimitMs, isSessionStreaming, recoverStaleStreams } from './persistence';

/** The reply of a running turn as the native side has it: its text and blocks so far, still open. */
function runningReply(message: ChatMessage | undefined, turn: RunningTurn): ChatMessage {
  const base: ChatMessage = message ?? {
    id: turn.messageId,
    role: 'assistant',
    cliId: turn.cliId || null,
    timestamp: nowIso(),
    content: '',
    rawContent: '',
    transportKind: null,
    blocks: null,
    isStreaming: true,
    durationMs: null,
    exitCode: null,
  };
  return {
    ...base,
    rawContent: turn.text,
    content: normalizeCliText(turn.text),
    contentFormat: 'plain',
    blocks: turn.blocks ?? base.blocks ?? null,
    isStreaming: true,
    exitCode: null,
  };
}

/**
 * The workbench with the turns the native side still runs shown as running: each tab of one
 * streams, and each reply of a session the page holds takes the text streamed so far (a session
 * not read yet is joined when it is). Answers every running turn by its tab, and the tabs whose
 * reply was joined, whose later events the page applies.
 */
export function joinRunningTurns(
  tabs: TerminalTabRecord[],
  sessions: Record<string, ChatSessionRecord>,
  running: RunningTurn[],
): {
  tabs: TerminalTabRecord[];
  sessions: Record<string, ChatSessionRecord>;
  joined: Map<string, RunningTurn>;
  shown: Set<string>;
} {
  const joined = new Map<string, RunningTurn>();
  const shown = new Set<string>();
  const next = { ...sessions };
  for (const turn of running) {
    const session = next[turn.terminalTabId];
    if (!session || !tabs.some((t) => t.id === turn.terminalTabId)) continue;
    joined.set(turn.terminalTabId, turn);
    const at = session.messages.findIndex((m) => m.id === turn.messageId);
    // A session read only in part without the reply: it is joined when it is read whole.
    if (session.messagesPending && at < 0) continue;
    const reply = runningReply(at >= 0 ? session.messages[at] : undefined, turn);
    const messages =
      at >= 0 ? session.messages.map((m, i) => (i === at ? reply : m)) : [...session.messages, reply];
    // Running now: the idle watchdog counts from the join, not from the last save.
    next[turn.terminalTabId] = { ...session, messages, updatedAt: nowIso() };
    shown.add(turn.terminalTabId);
  }
  return {
    tabs: tabs.map((t) => (joined.has(t.id) ? { ...t, status: 'streaming' } : t)),
    sessions: next,
    joined,
    shown,
  };
}

/** The turns the native side runs now; none when it cannot say (the replies are then closed as stale). */
export async function runningTurnsNow(kit: StoreKit): Promise<RunningTurn[]> {
  try {
    return (await kit.bridge.listRunningTurns()) ?? [];
  } catch {
    return [];
  }
}

/**
 * The sessions with every stored streaming reply settled as above. `reread` reads one tab's
 * session again from the store; the running turns must be asked after the sessions were read.
 */
export async function settleStoredReplies(
  kit: StoreKit,
  tabs: TerminalTabRecord[],
  sessions: Record<string, ChatSessionRecord>,
  running: RunningTurn[],
  reread: (tabId: string) => Promise<ChatSessionRecord | null>,
): Promise<ReturnType<typeof joinRunningTurns>> {
  let live = joinRunningTurns(tabs, sessions, running);
  const ended = Object.entries(live.sessions).filter(([tabId, session]) => {
    const keep = live.joined.get(tabId)?.messageId;
    return session.messages.some((m) => m.isStreaming && m.id !== keep);
  });
  if (ended.length > 0) {
    const again = { ...live.sessions };
    for (const [tabId] of ended) {
      const fresh = await reread(tabId).catch(() => null);
      if (fresh) again[tabId] = fresh;
    }
    live = joinRunningTurns(live.tabs, again, running);
  }
  const recovery = recoverStaleStreams(
    live.tabs,
    live.sessions,
    idleLimitMs(kit.get().settings?.processTimeoutMs),
    true,
    Date.now(),
    new Map([...live.joined].map(([tabId, turn]) => [tabId, turn.messageId])),
  );
  return { ...live, tabs: recovery.tabs, sessions: recovery.sessions };
}

/** Whether any of the sessions holds a reply marked streaming. */
export function anyStoredStreaming(sessions: Record<string, ChatSessionRecord>): boolean {
  return Object.values(sessions).some(isSessionStreaming);
}
