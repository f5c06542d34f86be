import { useCallback, useDeferredValue, useMemo, useState } from 'react';
import type { ChatMessage } from '../../lib/store/records';
import { cachedSearchableText, countMatches, searchPattern, type SearchOptions } from './search';

/** Where each message's matches start in the count of all matches, and how many it holds. */
export interface SearchMatches {
  offsets: number[];
  counts: number[];
  total: number;
}

/** The conversation's find bar: its query, the matches counted over each message's text, the current one. */
export function useConversationSearch(messages: readonly ChatMessage[], options: SearchOptions) {
  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [current, setCurrent] = useState(0);
  const deferredQuery = useDeferredValue(query);
  const pattern = searchOpen ? searchPattern(deferredQuery, options) : null;
  const searching = searchOpen && query.trim() !== '';

  // Counted over each message's text, so the list stays virtualised.
  const matches = useMemo<SearchMatches>(() => {
    if (!(pattern instanceof RegExp)) return { offsets: [], counts: [], total: 0 };
    const offsets: number[] = [];
    const counts: number[] = [];
    let total = 0;
    for (const m of messages) {
      const n = countMatches(cachedSearchableText(m), pattern);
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

  const openSearch = useCallback(() => setSearchOpen(true), []);
  const closeSearch = useCallback(() => {
    setSearchOpen(false);
    setQuery('');
    setCurrent(0);
  }, []);

  const step = (by: number) => {
    if (matches.total === 0) return;
    setCurrent((currentIndex + by + matches.total) % matches.total);
  };

  return {
    searchOpen,
    openSearch,
    closeSearch,
    query,
    /** A new query starts at its first match. */
    setQuery: (text: string) => {
      setQuery(text);
      setCurrent(0);
    },
    toFirstMatch: () => setCurrent(0),
    step,
    pattern,
    searching,
    matches,
    currentIndex,
    currentMessage,
  };
}

export type ConversationSearch = ReturnType<typeof useConversationSearch>;
