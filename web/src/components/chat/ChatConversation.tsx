import { useEffect, useRef, useState } from 'react';
import type { ChatMessage } from '../../lib/store/records';
import { pageStore, usePageStore } from '../../lib/store/store';
import { ConversationSearchBar } from './ConversationSearchBar';
import { LivePlanCard } from './LivePlanCard';
import { MessageRow } from './MessageRow';
import { QueuedMessageRow } from './QueuedMessageRow';
import { useSearchMarks } from './searchMarks';
import type { SearchOptions } from './search';
import { useConversationSearch } from './useConversationSearch';
import { useLivePlanCard } from './useLivePlanCard';
import { useMessageWindow } from './useMessageWindow';
import { isCliId } from '../../lib/clis';

const EMPTY: ChatMessage[] = [];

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

  const listRef = useRef<HTMLDivElement>(null);
  const searchFieldRef = useRef<HTMLInputElement>(null);
  const search = useConversationSearch(messages, options);
  const { searchOpen, openSearch, closeSearch } = search;
  const { scrollerRef, stickRef, ...view } = useMessageWindow({
    tabId,
    messages,
    searching: search.searching,
    searchOpen,
    queuedAt: queued?.queuedAt,
    streaming,
  });
  const { windowed, virtualizer, hidden, firstUser } = view;
  const items = virtualizer.getVirtualItems();

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing) return;
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'f') {
        event.preventDefault();
        event.stopPropagation();
        stickRef.current = false;
        openSearch();
        requestAnimationFrame(() => searchFieldRef.current?.select());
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
  }, [searchOpen, streaming, tabId, closeSearch, openSearch, stickRef, actions]);

  useSearchMarks({
    listRef,
    stickRef,
    virtualizer,
    items,
    messages,
    start: view.start,
    setVisible: view.setVisible,
    searchOpen,
    pattern: search.pattern,
    matches: search.matches,
    currentIndex: search.currentIndex,
    currentMessage: search.currentMessage,
  });

  const plan = useLivePlanCard(messages, livePlan, searchOpen);
  const card = plan.card;

  const regenerate = async (message: ChatMessage, windowIndex: number) => {
    if (streaming || !tab) return;
    const user = [...windowed.slice(0, windowIndex)].reverse().find((m) => m.role === 'user');
    if (!user) return;
    try {
      const cli = user.cliId;
      if (isCliId(cli) && cli !== tab.selectedCli) await actions.setTabSelectedCli(tabId, cli);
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

  const last = messages[messages.length - 1];
  const lastTime = last ? finalMessageTime(last.timestamp) : null;

  return (
    <div className="relative flex h-full min-h-0 flex-col" data-chat-conversation="">
      {searchOpen && (
        <ConversationSearchBar
          search={search}
          field={searchFieldRef}
          options={options}
          setOptions={setOptions}
        />
      )}
      <div
        ref={scrollerRef}
        className="min-h-0 flex-1 overflow-y-auto px-4"
        onScroll={view.onScroll}
        data-chat-scroller=""
      >
        {(card || view.loadEarlierShown) && (
          <div
            className="sticky top-0 z-10 flex flex-col items-center gap-2 py-2"
            data-chat-search-ignore="true"
          >
            {card && (
              <div className="w-full max-w-xl">
                <LivePlanCard
                  model={card.model}
                  collapsed={!plan.expanded}
                  exiting={card.exiting}
                  onToggle={plan.toggle}
                  onDismiss={plan.dismiss}
                />
              </div>
            )}
            {view.loadEarlierShown && (
              <button
                type="button"
                aria-label={`加载更早消息，还有 ${hidden} 条历史记录`}
                onClick={view.loadEarlier}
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
          <div ref={listRef} className="relative w-full" style={{ height: view.totalSize }} data-chat-list="">
            {items.map((item) => {
              const message = windowed[item.index];
              return (
                <div
                  key={item.key}
                  ref={virtualizer.measureElement}
                  data-index={item.index}
                  data-chat-message-id={message.id}
                  className={`absolute top-0 left-0 w-full py-2 ${view.flashed === message.id ? 'rounded-lg bg-sky-50 ring-2 ring-sky-400' : ''}`}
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
        {queued && <QueuedMessageRow tabId={tabId} queued={queued} />}
        <div data-chat-end="" />
      </div>
    </div>
  );
}
