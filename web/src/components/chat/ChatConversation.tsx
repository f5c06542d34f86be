import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { ChevronDown, ChevronUp, Clock, Pencil, X } from 'lucide-react';
import type { PersistedChatAttachment } from '../../lib/bridge/types';
import type { ChatMessage } from '../../lib/store/records';
import { pageStore, usePageStore } from '../../lib/store/store';
import { LivePlanCard } from './LivePlanCard';
import { AssistantMessageView } from './MessageViews';
import { UserMessageBubble } from './UserMessageBubble';
import { planCardModel, type PlanCardModel } from './planGroups';
import { countMatches, searchPattern, searchableText, type SearchOptions } from './search';

export const FIRST_WINDOW = 8;
export const PAGE_SIZE = 60;
const NEAR_BOTTOM_PX = 120;
const LOAD_EARLIER_PX = 72;
const FLASH_MS = 1600;
const PLAN_LINGER_MS = 2400;

/** The window after the message count changes: never below 8, never above the messages. */
export function clampedWindow(visible: number, messageCount: number): number {
  return Math.max(FIRST_WINDOW, Math.min(visible, messageCount || FIRST_WINDOW));
}

export function finalMessageTime(timestamp: string): string | null {
  const d = new Date(timestamp);
  if (Number.isNaN(d.getTime())) return null;
  return d.toLocaleString(undefined, {
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
    hour12: false,
  });
}

export function queuedSummary(text: string, attachments: PersistedChatAttachment[]): string {
  const images = attachments.filter((a) => a.kind === 'image').length;
  const files = attachments.length - images;
  const parts = [images > 0 ? `${images} 张图片` : '', files > 0 ? `${files} 个文件` : '']
    .filter(Boolean)
    .join(' · ');
  const flat = text.replace(/\s+/g, ' ').trim();
  const joined = [flat, parts].filter(Boolean).join(' · ');
  return joined || 'Queued attachment message';
}

async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Falls back to the copy command below.
  }
  const field = document.createElement('textarea');
  field.value = text;
  field.readOnly = true;
  field.style.position = 'fixed';
  field.style.opacity = '0';
  document.body.appendChild(field);
  field.select();
  const ok = document.execCommand('copy');
  field.remove();
  return ok;
}

// Marks of the search, drawn only in mounted rows.
const MARK = 'mark[data-chat-search-match="true"]';
const SKIPPED =
  'button, input, textarea, select, option, [contenteditable="true"], [data-chat-search-ignore="true"], mark';

function unwrapMarks(root: HTMLElement) {
  for (const mark of Array.from(root.querySelectorAll(MARK))) {
    const parent = mark.parentNode;
    if (!parent) continue;
    parent.replaceChild(document.createTextNode(mark.textContent ?? ''), mark);
    parent.normalize();
  }
}

function markMatches(
  container: HTMLElement,
  pattern: RegExp,
  messageId: string,
  firstIndex: number,
  current: number,
): number {
  let index = firstIndex;
  const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) =>
      !node.textContent?.trim() || node.parentElement?.closest(SKIPPED)
        ? NodeFilter.FILTER_REJECT
        : NodeFilter.FILTER_ACCEPT,
  });
  const nodes: Text[] = [];
  while (walker.nextNode()) nodes.push(walker.currentNode as Text);
  for (const node of nodes) {
    const text = node.textContent ?? '';
    pattern.lastIndex = 0;
    const matches = [...text.matchAll(pattern)].filter((m) => m[0] !== '');
    if (matches.length === 0) continue;
    const fragment = document.createDocumentFragment();
    let at = 0;
    for (const m of matches) {
      const start = m.index ?? 0;
      fragment.append(text.slice(at, start));
      const mark = document.createElement('mark');
      mark.dataset.chatSearchMatch = 'true';
      mark.dataset.chatSearchIndex = String(index);
      mark.dataset.chatSearchMessageId = messageId;
      mark.style.background = index === current ? '#f59e0b' : '#fef08a';
      mark.textContent = m[0];
      fragment.append(mark);
      at = start + m[0].length;
      index += 1;
    }
    fragment.append(text.slice(at));
    node.replaceWith(fragment);
  }
  return index - firstIndex;
}

interface BodyProps {
  tabId: string;
  options: SearchOptions;
  setOptions(options: SearchOptions): void;
}

/** The conversation of the active tab. */
export function ChatConversation() {
  const tabId = usePageStore((s) => s.activeTerminalTabId);
  const hasSession = usePageStore((s) =>
    Boolean(s.activeTerminalTabId && s.chatSessions[s.activeTerminalTabId]),
  );
  const [options, setOptions] = useState<SearchOptions>({
    caseSensitive: false,
    wholeWord: false,
    regex: false,
  });
  if (!tabId || !hasSession)
    return (
      <div className="flex h-full items-center justify-center text-sm text-gray-500">
        No conversation started yet.
      </div>
    );
  // A new tab starts with a fresh view; the search options stay.
  return <ConversationBody key={tabId} tabId={tabId} options={options} setOptions={setOptions} />;
}

function ConversationBody({ tabId, options, setOptions }: BodyProps) {
  const tab = usePageStore((s) => s.terminalTabs.find((t) => t.id === tabId));
  const workspace = usePageStore((s) => s.workspaces.find((w) => w.id === tab?.workspaceId));
  const messages = usePageStore((s) => s.chatSessions[tabId]?.messages) ?? EMPTY;
  const loading = usePageStore((s) => s.chatSessions[tabId]?.messagesPending === true);
  const queued = usePageStore((s) => s.queuedChatByTab[tabId]);
  const livePlan = usePageStore((s) => s.livePlanByTab[tabId]);
  const actions = pageStore.store.getState();
  const streaming = tab?.status === 'streaming';

  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const stick = useRef(true);
  const anchor = useRef<{ height: number; top: number } | null>(null);
  const [visible, setVisible] = useState(FIRST_WINDOW);
  const [loadEarlierShown, setLoadEarlierShown] = useState(false);
  const [pendingTarget, setPendingTarget] = useState<string | null>(null);
  const [flashed, setFlashed] = useState<string | null>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [current, setCurrent] = useState(0);
  const [tick, setTick] = useState(0);
  const [planExpanded, setPlanExpanded] = useState(false);
  const [lingering, setLingering] = useState<{ model: PlanCardModel; exiting: boolean } | null>(null);
  const [dismissedKey, setDismissedKey] = useState<string | null>(null);

  const deferredQuery = useDeferredValue(query);
  const pattern = searchOpen ? searchPattern(deferredQuery, options) : null;
  const searching = searchOpen && query.trim() !== '';

  // The window follows the message count, never below 8.
  const [seenCount, setSeenCount] = useState(messages.length);
  if (seenCount !== messages.length) {
    setSeenCount(messages.length);
    if (!searching) setVisible((v) => clampedWindow(v, messages.length));
  }

  // Search: matches counted over each message's text; the list stays virtualised.
  const textCache = useRef(new WeakMap<ChatMessage, string>());
  const matches = useMemo(() => {
    if (!(pattern instanceof RegExp)) return { offsets: [] as number[], counts: [] as number[], total: 0 };
    const offsets: number[] = [];
    const counts: number[] = [];
    let total = 0;
    for (const m of messages) {
      let text = textCache.current.get(m);
      if (text === undefined) {
        text = searchableText(m);
        textCache.current.set(m, text);
      }
      const n = countMatches(text, pattern);
      offsets.push(total);
      counts.push(n);
      total += n;
    }
    return { offsets, counts, total };
  }, [messages, pattern]);
  const currentIndex = matches.total === 0 ? 0 : Math.min(current, matches.total - 1);
  const currentMessage = useMemo(() => {
    if (matches.total === 0) return -1;
    for (let i = 0; i < messages.length; i += 1)
      if (currentIndex < matches.offsets[i] + matches.counts[i] && matches.counts[i] > 0) return i;
    return -1;
  }, [matches, currentIndex, messages.length]);

  const start = Math.max(0, messages.length - visible);
  const windowed = useMemo(() => messages.slice(start), [messages, start]);
  const hidden = start;
  const firstUser = useMemo(() => windowed.findIndex((m) => m.role === 'user'), [windowed]);

  // The virtualizer hands out fresh functions each render; the compiler leaves this view alone.
  // Stable options: the virtualizer works its item offsets out again only when they change, not
  // on every streamed chunk. The key function changes with the ids of the window, in the render
  // that shows them: rows measured on mounting are filed under their own message, also when a new
  // message moves every row of the window one place up.
  const idList = windowed.map((m) => m.id).join('\n');
  const getItemKey = useMemo(() => {
    const ids = idList.split('\n');
    return (i: number) => ids[i] ?? i;
  }, [idList]);
  const getScrollElement = useCallback(() => scroller.current, []);
  // eslint-disable-next-line react-hooks/incompatible-library -- the compiler leaves this view alone
  const virtualizer = useVirtualizer({
    count: windowed.length,
    getScrollElement,
    estimateSize: estimateRowSize,
    overscan: 6,
    getItemKey,
  });
  const items = virtualizer.getVirtualItems();
  const totalSize = virtualizer.getTotalSize();

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    stick.current = el.scrollHeight - el.scrollTop - el.clientHeight <= NEAR_BOTTOM_PX;
    setLoadEarlierShown(hidden > 0 && el.scrollTop <= LOAD_EARLIER_PX);
  };

  const loadEarlier = () => {
    const el = scroller.current;
    if (!el || searching || hidden === 0 || anchor.current) return;
    anchor.current = { height: el.scrollHeight, top: el.scrollTop };
    setVisible((v) => v + PAGE_SIZE);
  };

  useLayoutEffect(() => {
    const el = scroller.current;
    const a = anchor.current;
    if (!el || !a) return;
    anchor.current = null;
    el.scrollTop = el.scrollHeight - a.height + a.top;
    if (hidden === 0) setLoadEarlierShown(false);
  }, [visible, hidden]);

  // Pinned to the newest message while the user is at the bottom.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && stick.current && !searchOpen) el.scrollTop = el.scrollHeight;
  }, [totalSize, windowed, searchOpen, queued?.queuedAt, streaming]);

  const scrollToMessage = useCallback(
    (id: string) => {
      const index = windowed.findIndex((m) => m.id === id);
      if (index < 0) return false;
      stick.current = false;
      virtualizer.scrollToIndex(index, { align: 'center' });
      requestAnimationFrame(() => {
        document
          .querySelector(`[data-chat-message-id="${CSS.escape(id)}"]`)
          ?.scrollIntoView({ block: 'center', behavior: 'smooth' });
      });
      setFlashed(id);
      return true;
    },
    [windowed, virtualizer],
  );

  useEffect(() => {
    if (!flashed) return;
    const timer = setTimeout(() => setFlashed((f) => (f === flashed ? null : f)), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flashed]);

  useEffect(() => {
    if (!pendingTarget) return;
    if (scrollToMessage(pendingTarget)) setPendingTarget(null);
  }, [pendingTarget, scrollToMessage]);

  useEffect(() => {
    const onBottom = (event: Event) => {
      if ((event as CustomEvent<{ tabId?: string }>).detail?.tabId !== tabId) return;
      stick.current = true;
      requestAnimationFrame(() => {
        const el = scroller.current;
        if (el) el.scrollTop = el.scrollHeight;
      });
    };
    const onMessage = (event: Event) => {
      const detail = (event as CustomEvent<{ tabId?: string; messageId?: string }>).detail;
      if (detail?.tabId !== tabId || !detail.messageId) return;
      const all = pageStore.store.getState().chatSessions[tabId]?.messages ?? [];
      const index = all.findIndex((m) => m.id === detail.messageId);
      if (index < 0) return;
      const distance = all.length - index;
      if (!searching && distance > visible) {
        setVisible(Math.max(visible, distance, FIRST_WINDOW));
        setLoadEarlierShown(false);
      }
      setPendingTarget(detail.messageId);
    };
    window.addEventListener('terminal-chat-scroll-bottom', onBottom);
    window.addEventListener('terminal-chat-scroll-message', onMessage);
    return () => {
      window.removeEventListener('terminal-chat-scroll-bottom', onBottom);
      window.removeEventListener('terminal-chat-scroll-message', onMessage);
    };
  }, [tabId, searching, visible]);

  const closeSearch = useCallback(() => {
    setSearchOpen(false);
    setQuery('');
    setCurrent(0);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing) return;
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'f') {
        event.preventDefault();
        event.stopPropagation();
        stick.current = false;
        setSearchOpen(true);
        requestAnimationFrame(() => searchField.current?.select());
        return;
      }
      if (event.key !== 'Escape') return;
      if (searchOpen) closeSearch();
      else if (
        streaming &&
        !(document.activeElement as HTMLElement | null)?.closest('[data-chat-prompt-surface="true"]')
      )
        void actions.interruptChatTurn(tabId);
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [searchOpen, streaming, tabId, closeSearch, actions]);

  // Going to a match brings its row into the window and into view first.
  const lastShown = useRef<string>('');
  useEffect(() => {
    if (currentMessage < 0) return;
    if (currentMessage < start) {
      setVisible(messages.length - currentMessage);
      return;
    }
    const key = `${currentIndex}:${pattern instanceof RegExp ? pattern.source : ''}`;
    if (lastShown.current === key) return;
    virtualizer.scrollToIndex(currentMessage - start, { align: 'center' });
  }, [currentMessage, currentIndex, start, messages.length, virtualizer, pattern]);

  // Marks in the mounted rows, drawn again when rows, matches or content change.
  const drawing = useRef(false);
  useLayoutEffect(() => {
    const root = list.current;
    if (!root) return;
    drawing.current = true;
    unwrapMarks(root);
    if (pattern instanceof RegExp && matches.total > 0) {
      for (const row of Array.from(root.querySelectorAll<HTMLElement>('[data-chat-message-id]'))) {
        const id = row.dataset.chatMessageId ?? '';
        const index = start + Number(row.dataset.index ?? -1);
        if (messages[index]?.id !== id || matches.counts[index] === 0) continue;
        let first = matches.offsets[index];
        for (const area of Array.from(
          row.querySelectorAll<HTMLElement>('[data-chat-searchable-content="true"]'),
        ))
          first += markMatches(area, pattern, id, first, currentIndex);
      }
      const mark = root.querySelector<HTMLElement>(`${MARK}[data-chat-search-index="${currentIndex}"]`);
      const key = `${currentIndex}:${pattern.source}`;
      if (mark && lastShown.current !== key) {
        lastShown.current = key;
        stick.current = false;
        mark.scrollIntoView({ block: 'center' });
      }
    }
    drawing.current = false;
  }, [pattern, matches, currentIndex, items, tick, messages, start]);

  useEffect(() => {
    const root = list.current;
    if (!searchOpen || !root) return;
    let frame = 0;
    const observer = new MutationObserver(() => {
      if (drawing.current || frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setTick((t) => t + 1);
      });
    });
    observer.observe(root, { childList: true, subtree: true, characterData: true });
    return () => {
      observer.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [searchOpen]);

  // The live plan card, kept 2.4 s after the plan ends.
  const model = useMemo(() => planCardModel(messages, livePlan), [messages, livePlan]);
  const [seenModelKey, setSeenModelKey] = useState<string | null>(null);
  if (model && model.key !== seenModelKey) {
    setSeenModelKey(model.key);
    setPlanExpanded(false);
  }
  if (model && (lingering?.model !== model || lingering.exiting)) setLingering({ model, exiting: false });
  if (!model && lingering && !lingering.exiting) setLingering({ model: lingering.model, exiting: true });
  useEffect(() => {
    if (!lingering?.exiting) return;
    const timer = setTimeout(() => setLingering(null), PLAN_LINGER_MS);
    return () => clearTimeout(timer);
  }, [lingering]);
  const card = lingering && lingering.model.key !== dismissedKey && !searchOpen ? lingering : null;

  const regenerate = async (message: ChatMessage, windowIndex: number) => {
    if (streaming || !tab) return;
    const user = [...windowed.slice(0, windowIndex)].reverse().find((m) => m.role === 'user');
    if (!user) return;
    try {
      const cli = user.cliId;
      if (cli && cli !== tab.selectedCli)
        await actions.setTabSelectedCli(tabId, cli as 'codex' | 'claude' | 'gemini');
      actions.setTabSelectedAgent(tabId, user.selectedAgent ?? null);
      await actions.sendChatMessage(tabId, user.content, {
        attachmentsOverride: user.attachments ?? null,
        selectedAgentOverride: user.selectedAgent ?? null,
      });
    } catch {
      // A failed start shows in the reply itself.
    }
    void message;
  };

  const step = (by: number) => {
    if (matches.total === 0) return;
    setCurrent((currentIndex + by + matches.total) % matches.total);
  };

  const last = messages[messages.length - 1];
  const lastTime = last ? finalMessageTime(last.timestamp) : null;

  return (
    <div className="relative flex h-full min-h-0 flex-col" data-chat-conversation="">
      {searchOpen && (
        <div
          className="absolute top-2 right-4 z-20 flex items-center gap-1 rounded-lg border bg-white p-1 shadow"
          data-chat-search-ignore="true"
          role="search"
        >
          <input
            ref={searchField}
            autoFocus
            value={query}
            placeholder="Find"
            aria-label="Find"
            className="w-48 rounded border px-2 py-0.5 text-sm"
            onChange={(e) => {
              setQuery(e.target.value);
              setCurrent(0);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                step(e.shiftKey ? -1 : 1);
              } else if (e.key === 'Escape') {
                e.preventDefault();
                closeSearch();
              }
            }}
          />
          <span className="min-w-[3.5rem] text-center text-xs text-gray-600" data-search-counter="">
            {pattern === 'invalid'
              ? 'Invalid regex'
              : matches.total === 0
                ? '0/0'
                : `${currentIndex + 1}/${matches.total}`}
          </span>
          {(
            [
              ['caseSensitive', 'Aa', 'Match case'],
              ['wholeWord', 'ab', 'Match whole word'],
              ['regex', '.*', 'Use regular expression'],
            ] as const
          ).map(([key, label, name]) => (
            <button
              key={key}
              type="button"
              aria-label={name}
              aria-pressed={options[key]}
              className={`rounded px-1 text-xs ${options[key] ? 'bg-gray-800 text-white' : ''}`}
              onClick={() => {
                setOptions({ ...options, [key]: !options[key] });
                setCurrent(0);
              }}
            >
              {label}
            </button>
          ))}
          <button
            type="button"
            aria-label="Previous Match"
            disabled={matches.total === 0}
            onClick={() => step(-1)}
            className="disabled:opacity-40"
          >
            <ChevronUp size={14} aria-hidden="true" />
          </button>
          <button
            type="button"
            aria-label="Next Match"
            disabled={matches.total === 0}
            onClick={() => step(1)}
            className="disabled:opacity-40"
          >
            <ChevronDown size={14} aria-hidden="true" />
          </button>
          <button type="button" aria-label="Close Search" onClick={closeSearch}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      )}
      <div
        ref={scroller}
        className="min-h-0 flex-1 overflow-y-auto px-4"
        onScroll={onScroll}
        data-chat-scroller=""
      >
        {(card || (loadEarlierShown && hidden > 0)) && (
          <div
            className="sticky top-0 z-10 flex flex-col items-center gap-2 py-2"
            data-chat-search-ignore="true"
          >
            {card && (
              <div className="w-full max-w-xl">
                <LivePlanCard
                  model={card.model}
                  collapsed={!planExpanded}
                  exiting={card.exiting}
                  onToggle={() => setPlanExpanded(!planExpanded)}
                  onDismiss={() => {
                    setDismissedKey(card.model.key);
                    setPlanExpanded(false);
                    setLingering(null);
                  }}
                />
              </div>
            )}
            {loadEarlierShown && hidden > 0 && (
              <button
                type="button"
                aria-label={`加载更早消息，还有 ${hidden} 条历史记录`}
                onClick={loadEarlier}
                className="rounded-full border bg-white px-3 py-1 text-xs shadow"
              >
                加载更早消息
              </button>
            )}
          </div>
        )}
        {messages.length === 0 && loading ? (
          <p className="m-6 text-center text-sm text-gray-500" aria-busy="true" data-chat-loading="">
            Loading conversation…
          </p>
        ) : messages.length === 0 ? (
          <div className="m-6 rounded-lg border border-dashed p-6 text-center text-sm text-gray-500">
            {workspace
              ? `No messages yet for ${workspace.name}. Type / for commands or @ to mention files.`
              : 'No workspace attached yet.'}
          </div>
        ) : (
          <div ref={list} className="relative w-full" style={{ height: totalSize }} data-chat-list="">
            {items.map((item) => {
              const message = windowed[item.index];
              return (
                <div
                  key={item.key}
                  ref={virtualizer.measureElement}
                  data-index={item.index}
                  data-chat-message-id={message.id}
                  className={`absolute top-0 left-0 w-full py-2 ${flashed === message.id ? 'rounded-lg bg-sky-50 ring-2 ring-sky-400' : ''}`}
                  style={{ transform: `translateY(${item.start}px)` }}
                >
                  <MessageRow
                    message={message}
                    root={workspace?.rootPath ?? null}
                    tabStreaming={streaming}
                    canRegenerate={firstUser >= 0 && firstUser < item.index}
                    onRegenerate={() => void regenerate(message, item.index)}
                    tabId={tabId}
                  />
                </div>
              );
            })}
          </div>
        )}
        {messages.length > 0 && !streaming && !queued && (
          <div
            className="my-3 flex items-center gap-2 text-xs text-gray-600"
            data-chat-search-ignore="true"
            data-final-separator=""
          >
            <span className="h-px flex-1 bg-gray-200" />
            最终消息{lastTime ? ` ${lastTime}` : ''}
            <span className="h-px flex-1 bg-gray-200" />
          </div>
        )}
        {queued && (
          <div
            className="my-2 flex items-center justify-end gap-2"
            data-chat-search-ignore="true"
            data-queued-message=""
          >
            <span title="Queued message">
              <Clock size={14} aria-hidden="true" />
            </span>
            <span
              className="rounded-full bg-gray-200 px-1.5 text-[10px]"
              title={`Queued for ${queued.cliId === 'auto' ? 'Auto' : queued.cliId}`}
            >
              {queued.cliId === 'auto' ? 'A' : queued.cliId}
            </span>
            <span
              className="max-w-[60%] truncate rounded-2xl bg-slate-100 px-3 py-1 text-sm"
              title={queued.text}
            >
              {queuedSummary(queued.text, queued.attachments)}
            </span>
            <button
              type="button"
              aria-label="Edit queued message (Ctrl+B)"
              onClick={() => {
                if (actions.editQueuedChatMessage(tabId))
                  window.dispatchEvent(new CustomEvent('terminal-queue-edit-focus'));
              }}
            >
              <Pencil size={14} aria-hidden="true" />
            </button>
            <button
              type="button"
              aria-label="Clear queued message"
              className="text-red-600"
              onClick={() => actions.clearQueuedChatMessage(tabId)}
            >
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        )}
        <div data-chat-end="" />
      </div>
    </div>
  );
}

const EMPTY: ChatMessage[] = [];
const estimateRowSize = () => 140;

interface RowProps {
  message: ChatMessage;
  root: string | null;
  tabStreaming: boolean;
  canRegenerate: boolean;
  onRegenerate(): void;
  tabId: string;
}

function MessageRow({ message, root, tabStreaming, canRegenerate, onRegenerate, tabId }: RowProps) {
  const actions = pageStore.store.getState();
  // Handlers stay the same objects across renders, so the memoised views re-render only when
  // their message changes.
  const onDelete = useStableCallback((id: string) => actions.deleteChatMessage(tabId, id));
  const onDecision = useStableCallback(
    (requestId: string, decision: string) => void actions.respondAssistantApproval(requestId, decision),
  );
  const onRoute = useStableCallback((action: string) => void actions.respondAutoRoute(tabId, action));
  const regenerate = useStableCallback(onRegenerate);
  if (message.role === 'system') {
    const failed = typeof message.exitCode === 'number' && message.exitCode !== 0;
    return (
      <div className="flex justify-center" data-chat-search-ignore="true">
        <span
          className={`rounded-full px-3 py-1 text-xs whitespace-pre-wrap ${failed ? 'bg-rose-100 text-rose-800' : 'bg-gray-100 text-gray-600'}`}
          data-system-note={failed ? 'failed' : 'ok'}
        >
          {message.content}
        </span>
      </div>
    );
  }
  if (message.role === 'user')
    return (
      <UserMessageBubble
        message={message}
        onCopy={copyText}
        onDelete={onDelete}
        deleteDisabled={tabStreaming}
      />
    );
  return (
    <AssistantMessageView
      message={message}
      root={root}
      onRegenerate={!message.isStreaming && canRegenerate ? regenerate : undefined}
      onDelete={message.isStreaming ? undefined : onDelete}
      onDecision={onDecision}
      onRoute={onRoute}
      disabled={tabStreaming || message.isStreaming}
    />
  );
}

function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  useLayoutEffect(() => {
    ref.current = fn;
  });
  return useCallback((...args: A) => ref.current(...args), []);
}
