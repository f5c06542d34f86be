import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Copy, Check } from 'lucide-react';
import { stripAgentRoleSection } from '../../lib/store/chat/chatTurnText';
import type { ChatMessage } from '../../lib/store/records';
import { AgentIcon } from './agentIcons';
import { imageAddress } from './blockFormat';
import { assetAddress } from './ImageFigure';
import { clockTime } from './MessageViews';

const CLI_CHIPS: Record<string, string> = {
  codex: 'bg-blue-100',
  claude: 'bg-amber-100',
  gemini: 'bg-emerald-100',
};

/** The text a user bubble shows. */
export function userShownText(message: ChatMessage): string {
  const text = message.content.trim() ? message.content : (message.rawContent ?? '');
  return stripAgentRoleSection(text);
}

function attachmentAddress(source: string): string | null {
  return imageAddress(source, source, assetAddress);
}

export interface UserMessageBubbleProps {
  message: ChatMessage;
  onCopy?: (text: string) => Promise<boolean> | boolean;
  onDelete?: (id: string) => void;
  deleteDisabled?: boolean;
}

export const COLLAPSE_HEIGHT = 120;

export const UserMessageBubble = memo(function UserMessageBubble({
  message,
  onCopy,
  onDelete,
  deleteDisabled,
}: UserMessageBubbleProps) {
  const text = userShownText(message);
  const bubble = useRef<HTMLDivElement>(null);
  const [fullHeight, setFullHeight] = useState(0);
  const [expanded, setExpanded] = useState(false);
  const [copied, setCopied] = useState(false);
  const [seen, setSeen] = useState({ id: message.id, text });
  if (seen.id !== message.id || seen.text !== text) {
    setSeen({ id: message.id, text });
    setExpanded(false);
  }
  useLayoutEffect(() => {
    const el = bubble.current;
    if (!el) return;
    const measure = () => setFullHeight(el.scrollHeight);
    measure();
    if (typeof ResizeObserver === 'undefined') {
      window.addEventListener('resize', measure);
      return () => window.removeEventListener('resize', measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [text]);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1400);
    return () => clearTimeout(timer);
  }, [copied]);
  const collapsible = fullHeight > COLLAPSE_HEIGHT + 1;
  const agent = message.selectedAgent;
  const chip = message.cliId ? (CLI_CHIPS[message.cliId] ?? 'bg-gray-100') : null;
  const attachments = message.attachments ?? [];
  return (
    <div className="flex flex-col items-end gap-1">
      <div className="flex items-center gap-2 text-xs text-gray-500">
        {agent && (
          <span className="inline-flex items-center gap-1 rounded-full bg-violet-100 px-2">
            <AgentIcon icon={agent.icon} seed={agent.id || agent.name} size={12} />
            {agent.name}
          </span>
        )}
        {chip && <span className={`rounded-full px-2 text-slate-800 ${chip}`}>{message.cliId}</span>}
        <span>{clockTime(message.timestamp)}</span>
      </div>
      {attachments.length > 0 && (
        <div className="flex flex-wrap justify-end gap-2">
          {attachments.map((att) => {
            const label = att.displayPath?.trim() || att.fileName;
            if (att.kind === 'image') {
              const src = attachmentAddress((att.previewSource?.trim() || att.source).trim());
              return (
                <figure key={att.id} className="w-24 text-center text-[10px]" title={label}>
                  {src ? (
                    <img src={src} alt={label} className="h-24 w-24 rounded object-cover" />
                  ) : (
                    <div className="h-24 w-24 rounded bg-gray-100" aria-hidden="true" />
                  )}
                  <figcaption className="truncate">{label}</figcaption>
                </figure>
              );
            }
            return (
              <span key={att.id} title={label} className="rounded-full bg-gray-100 px-2 py-0.5 text-xs">
                📄 {label}
              </span>
            );
          })}
        </div>
      )}
      {text.trim() !== '' && (
        <>
          <div
            ref={bubble}
            className="relative max-w-[80%] overflow-hidden rounded-2xl bg-slate-800 px-3 py-2 text-sm whitespace-pre-wrap text-white"
            style={collapsible && !expanded ? { maxHeight: COLLAPSE_HEIGHT } : undefined}
            data-chat-searchable-content="true"
            data-chat-search-message-id={message.id}
          >
            {text}
            {collapsible && !expanded && (
              <div className="pointer-events-none absolute inset-x-0 bottom-0 h-8 bg-gradient-to-t from-slate-800" />
            )}
          </div>
          <div className="flex gap-2 text-xs text-gray-500" data-chat-search-ignore="true">
            {collapsible && (
              <button type="button" onClick={() => setExpanded(!expanded)}>
                {expanded ? 'Collapse message' : 'Expand message'}
              </button>
            )}
            {onCopy && (
              <button
                type="button"
                onClick={async () => {
                  if ((await onCopy(text)) !== false) setCopied(true);
                }}
              >
                {copied ? (
                  <>
                    <Check size={12} aria-hidden="true" className="inline" /> Copied
                  </>
                ) : (
                  <>
                    <Copy size={12} aria-hidden="true" className="inline" /> Copy
                  </>
                )}
              </button>
            )}
            {onDelete && (
              <button
                type="button"
                className="text-red-600 disabled:opacity-40"
                disabled={deleteDisabled}
                onClick={() => onDelete(message.id)}
              >
                Delete
              </button>
            )}
          </div>
        </>
      )}
    </div>
  );
});
