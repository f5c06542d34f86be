import { useEffect, useRef, useState, type ClipboardEvent, type ReactNode } from 'react';
import { historyKey, type HistoryState } from './composerHistory';
import type { ApiChatAttachment, ModelChatSession } from '../../lib/store/modelChat/modelChatData';
import { AttachmentThumb } from './ModelChatViews';

/**
 * The message box: its draft kept per conversation outside the page's state, the images to send,
 * and the earlier questions a step away with the arrow keys.
 */
export function ModelChatComposer({
  session,
  drafts,
  attachments,
  loading,
  canSend,
  onSend,
  onStop,
  onPaste,
  onPick,
  onRemoveAttachment,
  picker,
}: {
  session: ModelChatSession;
  drafts: Map<string, string>;
  attachments: ApiChatAttachment[];
  loading: boolean;
  canSend: boolean;
  onSend(text: string, attachments: ApiChatAttachment[]): boolean;
  onStop(): void;
  onPaste(e: ClipboardEvent<HTMLTextAreaElement>): void;
  onPick(): void;
  onRemoveAttachment(id: string): void;
  picker: ReactNode;
}) {
  const [text, setText] = useState(() => drafts.get(session.id) ?? '');
  const history = useRef<HistoryState>({ position: null, saved: '' });
  const area = useRef<HTMLTextAreaElement>(null);
  const change = (value: string) => {
    setText(value);
    drafts.set(session.id, value);
  };
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(180, Math.max(28, el.scrollHeight))}px`;
  }, [text]);
  const questions = session.messages
    .filter((m) => m.role === 'user')
    .map((m) => (m.rawContent ?? m.content).trim())
    .filter(Boolean);
  const submit = () => {
    if (onSend(text, attachments)) {
      history.current = { position: null, saved: '' };
      change('');
      area.current?.focus();
    }
  };
  const blocked = loading || !canSend || (!text.trim() && attachments.length === 0);
  return (
    <div className="border-t bg-white p-2">
      {attachments.length > 0 && (
        <div className="mb-1 flex flex-wrap gap-1">
          {attachments.map((a) => (
            <span key={a.id} className="inline-flex items-center gap-1">
              <AttachmentThumb attachment={a} />
              <button
                type="button"
                aria-label="移除图片"
                title="移除图片"
                onClick={() => onRemoveAttachment(a.id)}
              >
                ×
              </button>
            </span>
          ))}
        </div>
      )}
      <textarea
        ref={area}
        rows={1}
        aria-label="消息"
        className="w-full resize-none rounded border p-1"
        placeholder="有问题，尽管问，也可以直接附图"
        value={text}
        onChange={(e) => change(e.target.value)}
        onPaste={onPaste}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            if (!loading) submit();
            return;
          }
          const el = e.currentTarget;
          const step = historyKey(questions, history.current, {
            key: e.key,
            modifiers: e.shiftKey || e.altKey || e.metaKey || e.ctrlKey,
            text,
            selectionStart: el.selectionStart,
            selectionEnd: el.selectionEnd,
          });
          if (!step) return;
          e.preventDefault();
          history.current = step.state;
          change(step.text);
          requestAnimationFrame(() => el.setSelectionRange(step.text.length, step.text.length));
        }}
      />
      <div className="flex items-center gap-2">
        <button type="button" className="rounded border px-2 text-sm" disabled={loading} onClick={onPick}>
          添加图片
        </button>
        {picker}
        <span className="flex-1" />
        {loading ? (
          // While a reply streams the send button stops it; the reply keeps the text that came.
          <button
            type="button"
            className="rounded border border-gray-900 px-3 py-1 text-sm"
            title="停止响应"
            aria-label="停止响应"
            onClick={onStop}
          >
            停止
          </button>
        ) : (
          <button
            type="button"
            className="rounded bg-gray-900 px-3 py-1 text-sm text-white disabled:opacity-50"
            title="发送"
            aria-label="发送"
            disabled={blocked}
            onClick={submit}
          >
            发送
          </button>
        )}
      </div>
    </div>
  );
}
