import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { ChatMessage } from '../../lib/store/records';
import { pageStore } from '../../lib/store/store';

export const FIRST_WINDOW = 8;
export const PAGE_SIZE = 60;
const NEAR_BOTTOM_PX = 120;
const LOAD_EARLIER_PX = 72;
const FLASH_MS = 1600;
const estimateRowSize = () => 140;

/** The window after the message count changes: never below 8, never above the messages. */
export function clampedWindow(visible: number, messageCount: number): number {
  return Math.max(FIRST_WINDOW, Math.min(visible, messageCount || FIRST_WINDOW));
}

export interface MessageWindowInput {
  tabId: string;
  messages: readonly ChatMessage[];
  /** A search with a query holds the window as it is. */
  searching: boolean;
  searchOpen: boolean;
  /** Changes that keep the view pinned to the bottom while the user is there. */
  queuedAt: string | undefined;
  streaming: boolean;
}

/**
 * The newest messages the list mounts, virtualised: it grows by a page on "load earlier" and
 * when a message outside it is asked for, follows the bottom while the user is there, and
 * answers the page's scroll-to-bottom and scroll-to-message events.
 */
export function useMessageWindow({
  tabId,
  messages,
  searching,
  searchOpen,
  queuedAt,
  streaming,
}: MessageWindowInput) {
  const scrollerRef = useRef<HTMLDivElement>(null);
  const stickRef = useRef(true);
  const anchor = useRef<{ height: number; top: number } | null>(null);
  const [visible, setVisible] = useState(FIRST_WINDOW);
  const [loadEarlierShown, setLoadEarlierShown] = useState(false);
  const [pendingTarget, setPendingTarget] = useState<string | null>(null);
  const [flashed, setFlashed] = useState<string | null>(null);

  // The window follows the message count, never below 8.
  const [seenCount, setSeenCount] = useState(messages.length);
  if (seenCount !== messages.length) {
    setSeenCount(messages.length);
    if (!searching) setVisible((v) => clampedWindow(v, messages.length));
  }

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
  const getScrollElement = useCallback(() => scrollerRef.current, []);
  // eslint-disable-next-line react-hooks/incompatible-library -- the compiler leaves this view alone
  const virtualizer = useVirtualizer({
    count: windowed.length,
    getScrollElement,
    estimateSize: estimateRowSize,
    overscan: 6,
    getItemKey,
  });
  const totalSize = virtualizer.getTotalSize();

  const onScroll = () => {
    const el = scrollerRef.current;
    if (!el) return;
    stickRef.current = el.scrollHeight - el.scrollTop - el.clientHeight <= NEAR_BOTTOM_PX;
    setLoadEarlierShown(hidden > 0 && el.scrollTop <= LOAD_EARLIER_PX);
  };

  const loadEarlier = () => {
    const el = scrollerRef.current;
    if (!el || searching || hidden === 0 || anchor.current) return;
    anchor.current = { height: el.scrollHeight, top: el.scrollTop };
    setVisible((v) => v + PAGE_SIZE);
  };

  useLayoutEffect(() => {
    const el = scrollerRef.current;
    const a = anchor.current;
    if (!el || !a) return;
    anchor.current = null;
    el.scrollTop = el.scrollHeight - a.height + a.top;
    if (hidden === 0) setLoadEarlierShown(false);
  }, [visible, hidden]);

  // Pinned to the newest message while the user is at the bottom.
  useLayoutEffect(() => {
    const el = scrollerRef.current;
    if (el && stickRef.current && !searchOpen) el.scrollTop = el.scrollHeight;
  }, [totalSize, windowed, searchOpen, queuedAt, streaming]);

  const scrollToMessage = useCallback(
    (id: string) => {
      const index = windowed.findIndex((m) => m.id === id);
      if (index < 0) return false;
      stickRef.current = false;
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
      stickRef.current = true;
      requestAnimationFrame(() => {
        const el = scrollerRef.current;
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

  return {
    scrollerRef,
    stickRef,
    start,
    windowed,
    hidden,
    firstUser,
    virtualizer,
    totalSize,
    setVisible,
    onScroll,
    loadEarlier,
    loadEarlierShown: loadEarlierShown && hidden > 0,
    flashed,
  };
}
