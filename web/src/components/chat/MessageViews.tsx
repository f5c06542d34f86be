import { memo, useState } from 'react';
import { RotateCcw, Trash2 } from 'lucide-react';
import { classifyCliText, normalizeCliText, splitCliOutput } from '../../lib/chat/cliText';
import type { ChatMessage } from '../../lib/store/records';
import { BlockList } from './BlockList';
import { Pill } from './CardParts';
import { ContentRenderer } from './ContentRenderer';
import { PlainOutput } from './PlainOutput';
import { formatDuration } from './blockFormat';
import { cliName, isCliId, type CliId } from '../../lib/clis';

// Each CLI's badge colour beside its name.
const CLI_BADGE_COLOURS: Record<CliId, string> = {
  codex: 'bg-blue-600',
  claude: 'bg-amber-700',
  gemini: 'bg-emerald-600',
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
  const badge = isCliId(message.cliId)
    ? [cliName(message.cliId), CLI_BADGE_COLOURS[message.cliId]]
    : undefined;
  // A finished orchestration's text blocks are its steps' replies; its content is the final answer.
  const answersAfterSteps = !streaming && blocks.some((b) => b.kind === 'orchestrationPlan');
  // A failed turn's content repeats its error card: the error shows once, in the card.
  const repeatsErrorCard = blocks.some(
    (b) => b.kind === 'status' && b.level === 'error' && b.text.trim() === message.content.trim(),
  );
  const showsContentAfterBlocks =
    message.content.trim() !== '' &&
    !repeatsErrorCard &&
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
            aria-label="显示方式"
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
