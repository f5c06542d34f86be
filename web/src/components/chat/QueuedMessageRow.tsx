import { Clock, Pencil, X } from 'lucide-react';
import type { PersistedChatAttachment } from '../../lib/bridge/types';
import { pageStore, type QueuedChatMessage } from '../../lib/store/store';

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

/** The message waiting for the running turn to end, with its edit and clear buttons. */
export function QueuedMessageRow({ tabId, queued }: { tabId: string; queued: QueuedChatMessage }) {
  const actions = pageStore.store.getState();
  return (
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
      <span className="max-w-[60%] truncate rounded-2xl bg-slate-100 px-3 py-1 text-sm" title={queued.text}>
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
  );
}
