import type { PersistedChatAttachment } from '../../lib/bridge/types';
import { pageStore } from '../../lib/store/store';

export interface DraftAttachmentListProps {
  tabId: string;
  attachments: PersistedChatAttachment[];
  focusBox(): void;
}

/** The files and images the next prompt carries, each with a thumbnail or icon and a remove button. */
export function DraftAttachmentList({ tabId, attachments, focusBox }: DraftAttachmentListProps) {
  if (attachments.length === 0) return null;
  return (
    <ul className="mb-1 flex flex-wrap gap-1" aria-label="附件">
      {attachments.map((a) => {
        const thumb =
          a.kind === 'image'
            ? (a.previewSource ?? (/^(?:data:|https?:)/.test(a.source) ? a.source : null))
            : null;
        return (
          <li
            key={a.id}
            className="flex items-center gap-1 rounded border border-[var(--color-border)] px-1 text-xs"
            title={a.fileName}
            data-attachment-kind={a.kind}
          >
            {thumb ? (
              <img src={thumb} alt="" className="h-5 w-5 object-cover" />
            ) : (
              <span aria-hidden="true">{a.kind === 'image' ? '🖼' : '📄'}</span>
            )}
            <span>{a.fileName}</span>
            <button
              type="button"
              aria-label={`移除 ${a.fileName}`}
              onClick={() => {
                pageStore.store.getState().removeDraftChatAttachment(tabId, a.id);
                focusBox();
              }}
            >
              ×
            </button>
          </li>
        );
      })}
    </ul>
  );
}
