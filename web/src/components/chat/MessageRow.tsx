import { useCallback, useLayoutEffect, useRef } from 'react';
import type { ChatMessage } from '../../lib/store/records';
import { pageStore } from '../../lib/store/store';
import { AssistantMessageView } from './MessageViews';
import { UserMessageBubble } from './UserMessageBubble';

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

function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  useLayoutEffect(() => {
    ref.current = fn;
  });
  return useCallback((...args: A) => ref.current(...args), []);
}

export interface MessageRowProps {
  message: ChatMessage;
  root: string | null;
  tabStreaming: boolean;
  canRegenerate: boolean;
  onRegenerate(): void;
  tabId: string;
}

/** One message of the conversation: a system note, the user's bubble or the assistant's reply. */
export function MessageRow({
  message,
  root,
  tabStreaming,
  canRegenerate,
  onRegenerate,
  tabId,
}: MessageRowProps) {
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
