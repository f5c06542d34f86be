import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Copy, Check, RotateCcw, Trash2 } from 'lucide-react';
import {
  classifyCliText,
  normalizeCliText,
  splitCliOutput,
  type ParsedOutputBlock,
} from '../../lib/chat/cliText';
import { stripAgentRoleSection } from '../../lib/store/chatTurnText';
import type { ChatMessage } from '../../lib/store/records';
import { AgentIcon } from './agentIcons';
import { BlockList, CommandCard, Pill, assetAddress } from './BlockList';
import { ContentRenderer } from './ContentRenderer';
import { formatDuration, imageAddress } from './blockFormat';

const CLI_BADGES: Record<string, [string, string]> = {
  codex: ['Codex', 'bg-blue-600'],
  claude: ['Claude', 'bg-amber-700'],
  gemini: ['Gemini', 'bg-emerald-600'],
};
const CLI_CHIPS: Record<string, string> = {
  codex: 'bg-blue-100',
  claude: 'bg-amber-100',
  gemini: 'bg-emerald-100',
};

export function clockTime(timestamp: string): string {
  const d = new Date(timestamp);
  if (Number.isNaN(d.getTime())) return '';
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

/** What the assistant view draws from its text: the text, its format and the plain-output parse. */
export function assistantText(message: ChatMessage) {
  const text = normalizeCliText(message.rawContent || message.content || '');
  // A streaming reply shows its text as it comes; the format and the parse wait for its end.
  if (message.isStreaming) return { text, format: message.contentFormat || 'plain', parsed: NO_PARSE };
  const format = message.contentFormat || classifyCliText(text);
  const parsed = splitCliOutput(text);
  return { text, format, parsed };
}

const NO_PARSE: ReturnType<typeof splitCliOutput> = { blocks: [], hasSpecialBlocks: false };

/** The text a user bubble shows. */
export function userShownText(message: ChatMessage): string {
  const text = message.content.trim() ? message.content : (message.rawContent ?? '');
  return stripAgentRoleSection(text);
}

function PlainOutput({ blocks }: { blocks: ParsedOutputBlock[] }) {
  return (
    <div className="flex flex-col gap-2">
      {blocks.map((b, i) => {
        switch (b.kind) {
          case 'command':
            return <CommandCard key={i} block={{ kind: 'command', label: b.label, command: b.command }} />;
          case 'edit':
            return (
              <div key={i} className="rounded-lg border border-gray-200 p-2 text-sm">
                <span className="font-semibold uppercase">{b.verb}</span>
                {b.additions !== null && <span className="ml-2 text-emerald-700">+{b.additions}</span>}
                {b.deletions !== null && <span className="ml-1 text-red-700">-{b.deletions}</span>}
                <div>{b.path.split('/').pop()}</div>
                <div className="font-mono text-xs text-gray-500">{b.path}</div>
              </div>
            );
          case 'status':
            return (
              <div
                key={i}
                className={`rounded-lg border p-2 ${b.level === 'warning' ? 'border-amber-300 bg-amber-50' : 'border-red-300 bg-red-50'}`}
              >
                <div className="text-xs font-semibold">{b.level === 'warning' ? 'Warning' : 'Error'}</div>
                <pre className="font-mono text-xs whitespace-pre-wrap">{b.text}</pre>
              </div>
            );
          case 'log':
            return <LogCard key={i} text={b.text} />;
          default:
            return <ContentRenderer key={i} content={b.text} contentFormat={b.format} />;
        }
      })}
    </div>
  );
}

function LogCard({ text }: { text: string }) {
  const [open, setOpen] = useState(false);
  const long = text.split('\n').length > 4 || text.length > 220;
  return (
    <div className="rounded-lg bg-slate-900 p-2 text-slate-100">
      <div className="text-[10px] text-slate-400">Log output</div>
      <pre className="font-mono text-xs whitespace-pre-wrap">
        {long && !open ? text.split('\n').slice(0, 4).join('\n') : text}
      </pre>
      {long && (
        <button
          type="button"
          className="rounded-full border border-slate-500 px-2 text-xs"
          onClick={() => setOpen(!open)}
        >
          {open ? 'Hide logs' : 'Show logs'}
        </button>
      )}
    </div>
  );
}

export interface AssistantMessageViewProps {
  message: ChatMessage;
  root?: string | null;
  onRegenerate?: () => void;
  onDelete?: (id: string) => void;
  onDecision?: (requestId: string, decision: string) => void;
  onRoute?: (action: string) => void;
  disabled?: boolean;
}

export const AssistantMessageView = memo(function AssistantMessageView({
  message,
  root,
  onRegenerate,
  onDelete,
  onDecision,
  onRoute,
  disabled,
}: AssistantMessageViewProps) {
  const [raw, setRaw] = useState(false);
  const { text, format, parsed } = assistantText(message);
  const streaming = message.isStreaming;
  const blocks = message.blocks ?? [];
  const hasBlocks = blocks.length > 0;
  const structured = hasBlocks || (!streaming && parsed.hasSpecialBlocks);
  const offersSwitch =
    !streaming &&
    text !== '' &&
    (hasBlocks || parsed.hasSpecialBlocks || format !== 'plain' || text.includes('\n'));
  const badge = message.cliId ? CLI_BADGES[message.cliId] : undefined;
  // A finished orchestration's text blocks are its steps' replies; its content is the final answer.
  const answersAfterSteps = !streaming && blocks.some((b) => b.kind === 'orchestrationPlan');
  const showsContentAfterBlocks =
    message.content.trim() !== '' &&
    (answersAfterSteps ||
      (!blocks.some((b) => b.kind === 'text') &&
        (streaming ||
          blocks.some((b) => b.kind !== 'codexGoal') ||
          !blocks.some((b) => b.kind === 'codexGoal'))));
  const showDuration = !streaming && typeof message.durationMs === 'number';
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-center gap-2 text-xs text-gray-500">
        {badge && (
          <span className={`rounded px-1.5 py-0.5 text-[10px] font-semibold text-white ${badge[1]}`}>
            {badge[0]}
          </span>
        )}
        <span>{clockTime(message.timestamp)}</span>
        {!streaming && typeof message.exitCode === 'number' ? (
          <Pill tone={message.exitCode === 0 ? 'success' : 'danger'}>exit {message.exitCode}</Pill>
        ) : streaming ? (
          <Pill tone="warning">streaming</Pill>
        ) : (
          <Pill>{structured ? 'structured' : format}</Pill>
        )}
        {offersSwitch && (
          <span
            className="ml-auto inline-flex overflow-hidden rounded border border-gray-300"
            role="group"
            aria-label="Display mode"
          >
            <button
              type="button"
              aria-pressed={!raw}
              className={`px-2 ${!raw ? 'bg-gray-800 text-white' : ''}`}
              onClick={() => setRaw(false)}
            >
              Rich
            </button>
            <button
              type="button"
              aria-pressed={raw}
              className={`px-2 ${raw ? 'bg-gray-800 text-white' : ''}`}
              onClick={() => setRaw(true)}
            >
              Raw
            </button>
          </span>
        )}
      </div>
      <div
        className="rounded-xl border border-gray-200 bg-white p-3 text-sm"
        data-chat-searchable-content="true"
        data-chat-search-message-id={message.id}
      >
        {raw ? (
          <ContentRenderer
            content={message.content}
            rawContent={message.rawContent}
            mode="raw"
            streaming={streaming}
          />
        ) : hasBlocks ? (
          <>
            <BlockList
              blocks={blocks}
              streaming={streaming}
              root={root}
              onDecision={onDecision}
              onRoute={onRoute}
              hideTimelinesWhileStreaming
            />
            {showsContentAfterBlocks && (
              <ContentRenderer
                content={message.content}
                rawContent={message.rawContent}
                contentFormat={message.contentFormat}
                streaming={streaming}
              />
            )}
          </>
        ) : streaming ? (
          <ContentRenderer
            content={message.content}
            rawContent={message.rawContent}
            contentFormat={message.contentFormat}
            streaming
          />
        ) : (
          <PlainOutput blocks={parsed.blocks} />
        )}
      </div>
      {(showDuration || onRegenerate || onDelete) && (
        <div className="flex items-center gap-2 text-xs text-gray-500" data-chat-search-ignore="true">
          {showDuration && <span>{formatDuration(message.durationMs as number)}</span>}
          {onRegenerate && (
            <button
              type="button"
              aria-label="Regenerate"
              title="Regenerate"
              disabled={disabled}
              onClick={onRegenerate}
              className="rounded-full border p-1 disabled:opacity-40"
            >
              <RotateCcw size={12} aria-hidden="true" />
            </button>
          )}
          {onDelete && (
            <button
              type="button"
              aria-label="Delete"
              title="Delete"
              disabled={disabled}
              onClick={() => onDelete(message.id)}
              className="rounded-full border p-1 text-red-600 disabled:opacity-40"
            >
              <Trash2 size={12} aria-hidden="true" />
            </button>
          )}
        </div>
      )}
    </div>
  );
});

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
