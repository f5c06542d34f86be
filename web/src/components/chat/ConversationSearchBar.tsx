import type { RefObject } from 'react';
import { ChevronDown, ChevronUp, X } from 'lucide-react';
import type { SearchOptions } from './search';
import type { ConversationSearch } from './useConversationSearch';

const TOGGLES = [
  ['caseSensitive', 'Aa', 'Match case'],
  ['wholeWord', 'ab', 'Match whole word'],
  ['regex', '.*', 'Use regular expression'],
] as const;

export interface ConversationSearchBarProps {
  search: ConversationSearch;
  field: RefObject<HTMLInputElement | null>;
  options: SearchOptions;
  setOptions(options: SearchOptions): void;
}

/** The find bar over the conversation: the query, the match counter, the options and the steps. */
export function ConversationSearchBar({ search, field, options, setOptions }: ConversationSearchBarProps) {
  const { matches, pattern, currentIndex, step, closeSearch } = search;
  return (
    <div
      className="absolute top-2 right-4 z-20 flex items-center gap-1 rounded-lg border bg-white p-1 shadow"
      data-chat-search-ignore="true"
      role="search"
    >
      <input
        ref={field}
        autoFocus
        value={search.query}
        placeholder="Find"
        aria-label="Find"
        className="w-48 rounded border px-2 py-0.5 text-sm"
        onChange={(e) => search.setQuery(e.target.value)}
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
      {TOGGLES.map(([key, label, name]) => (
        <button
          key={key}
          type="button"
          aria-label={name}
          aria-pressed={options[key]}
          className={`rounded px-1 text-xs ${options[key] ? 'bg-gray-800 text-white' : ''}`}
          onClick={() => {
            setOptions({ ...options, [key]: !options[key] });
            search.toFirstMatch();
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
  );
}
