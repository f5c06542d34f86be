import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { VirtualItem, Virtualizer } from '@tanstack/react-virtual';
import type { ChatMessage } from '../../lib/store/records';
import type { SearchMatches } from './useConversationSearch';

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

export interface SearchMarksInput {
  listRef: RefObject<HTMLDivElement | null>;
  stickRef: RefObject<boolean>;
  virtualizer: Virtualizer<HTMLDivElement, Element>;
  /** The mounted rows; the marks are drawn again when they change. */
  items: readonly VirtualItem[];
  messages: readonly ChatMessage[];
  /** The index of the window's first message. */
  start: number;
  setVisible(count: number): void;
  searchOpen: boolean;
  pattern: RegExp | 'invalid' | null;
  matches: SearchMatches;
  currentIndex: number;
  currentMessage: number;
}

/** Brings the current match into view and marks every match in the mounted rows. */
export function useSearchMarks(input: SearchMarksInput) {
  const { listRef, stickRef, virtualizer, items, messages, start, setVisible, searchOpen } = input;
  const { pattern, matches, currentIndex, currentMessage } = input;
  const [tick, setTick] = useState(0);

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
  }, [currentMessage, currentIndex, start, messages.length, virtualizer, pattern, setVisible]);

  // Marks in the mounted rows, drawn again when rows, matches or content change.
  const drawing = useRef(false);
  useLayoutEffect(() => {
    const root = listRef.current;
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
        stickRef.current = false;
        mark.scrollIntoView({ block: 'center' });
      }
    }
    drawing.current = false;
  }, [pattern, matches, currentIndex, items, tick, messages, start, listRef, stickRef]);

  useEffect(() => {
    const root = listRef.current;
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
  }, [searchOpen, listRef]);
}
