// What the model chat page shows: sidebar rows, the question and reply views with their blocks,
// and the model picker.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ContentRenderer, Caret } from '../../components/chat/ContentRenderer';
import { ImageViewer, assetAddress } from '../../components/chat/ImageFigure';
import { imageAddress } from '../../components/chat/blockFormat';
import type { ChatImageArtifact } from '../../lib/bridge/types';
import { SERVICE_TYPES, SERVICE_TYPE_INFO, type ServiceType } from '../../lib/providers';
import {
  durationLabel,
  tokenChip,
  type ApiChatAttachment,
  type ModelChatBlock,
  type ModelChatMessage,
  type ModelOption,
} from '../../lib/store/modelChat/modelChatData';

/** Activates on click, Enter or Space, as a button does. */
export function activateOnKey(action: () => void) {
  return (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      action();
    }
  };
}

export function TypeLogo({ type, dim = false }: { type: ServiceType | null; dim?: boolean }) {
  const letter = type ? SERVICE_TYPE_INFO[type].shortLabel[0] : '?';
  return (
    <span
      aria-hidden="true"
      className={`inline-flex h-5 w-5 items-center justify-center rounded bg-gray-800 text-[10px] font-bold text-white ${dim ? 'opacity-40' : ''}`}
    >
      {letter}
    </span>
  );
}

export function timeLabel(iso: string): string {
  const time = new Date(iso);
  if (Number.isNaN(time.getTime())) return '刚刚';
  return time.toLocaleString('zh-CN', {
    month: 'numeric',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

export function attachmentPreview(a: ApiChatAttachment): string | null {
  const web = (v: string | null) => (v && /^(?:data:|https?:\/\/)/i.test(v) ? v : null);
  return web(a.previewSource) ?? web(a.source) ?? (a.kind === 'image' ? assetAddress(a.source) : null);
}

export function AttachmentThumb({ attachment }: { attachment: ApiChatAttachment }) {
  const src = attachmentPreview(attachment);
  return (
    <span title={attachment.fileName} className="inline-flex items-center gap-1 rounded border px-1 text-xs">
      {attachment.kind === 'image' && src ? (
        <img src={src} alt={attachment.fileName} className="h-10 w-10 rounded object-cover" />
      ) : (
        <span aria-hidden="true">{attachment.kind === 'image' ? '🖼' : '📄'}</span>
      )}
      <span>{attachment.fileName}</span>
    </span>
  );
}

function ReasoningBlock({ text, streaming }: { text: string; streaming: boolean }) {
  const [open, setOpen] = useState(false);
  const long = text.split('\n').filter((l) => l.trim()).length > 2 || text.trim().length > 140 || streaming;
  return (
    <div className="rounded-lg border border-amber-200 bg-amber-50 p-2 text-sm" data-block="reasoning">
      <div className="flex items-center justify-between">
        <span className="font-medium text-amber-900">Reasoning</span>
        {long && (
          <button
            type="button"
            className="text-xs text-amber-900 underline"
            title={open ? '收起推理' : '展开推理'}
            aria-expanded={open}
            onClick={() => setOpen(!open)}
          >
            {open ? '收起推理' : '展开推理'}
          </button>
        )}
      </div>
      <p className={`whitespace-pre-wrap text-gray-800 ${open ? '' : 'line-clamp-2'}`}>
        {text}
        {streaming && <Caret />}
      </p>
    </div>
  );
}

function ImageBlock({ artifact }: { artifact: ChatImageArtifact }) {
  const [open, setOpen] = useState(false);
  const src = imageAddress(artifact.source, artifact.path, assetAddress);
  if (!src) return <p className="text-sm text-gray-600">Unable to preview generated image.</p>;
  return (
    <figure className="rounded-lg border border-gray-200 bg-white p-2">
      <button type="button" title="Preview" className="group relative" onClick={() => setOpen(true)}>
        <img src={src} alt={artifact.alt ?? artifact.fileName ?? ''} className="max-h-72 rounded" />
        <span className="absolute top-1 right-1 hidden rounded bg-black/60 px-1 text-xs text-white group-hover:block">
          Preview
        </span>
      </button>
      <figcaption className="text-xs text-gray-600">
        {artifact.fileName} {artifact.mediaType}
      </figcaption>
      {open && <ImageViewer src={src} artifact={artifact} onClose={() => setOpen(false)} />}
    </figure>
  );
}

function shownBlocks(m: ModelChatMessage): ModelChatBlock[] {
  if (m.blocks && m.blocks.length) return m.blocks;
  if (m.content) return [{ kind: 'text', text: m.content, format: m.contentFormat ?? 'plain' }];
  return [];
}

export interface MessageActions {
  copy(m: ModelChatMessage): void;
  remove(m: ModelChatMessage): void;
  regenerate?(m: ModelChatMessage): void;
}

function Origin({
  m,
  options,
  separator,
}: {
  m: ModelChatMessage;
  options: ModelOption[];
  separator: string;
}) {
  const meta = m.generationMeta;
  if (!meta) return null;
  const option = options.find(
    (o) => o.selection.providerId === meta.providerId && o.selection.modelId === meta.modelId,
  );
  const provider =
    meta.providerName ?? option?.providerName ?? SERVICE_TYPE_INFO[meta.serviceType].shortLabel;
  const model = meta.modelLabel ?? option?.modelLabel ?? meta.modelId;
  return (
    <span className="inline-flex items-center gap-1 text-xs text-gray-600">
      <TypeLogo type={meta.serviceType} />
      {provider} {separator} {model}
    </span>
  );
}

const actionButton = 'rounded px-2 py-0.5 text-xs text-gray-700 hover:bg-gray-100';

export function QuestionView({
  m,
  options,
  actions,
}: {
  m: ModelChatMessage;
  options: ModelOption[];
  actions: MessageActions;
}) {
  return (
    <article className="ml-auto max-w-[80%] rounded-xl bg-blue-50 p-3" data-message-role="user">
      <Origin m={m} options={options} separator="/" />
      {m.attachments && (
        <div className="my-1 flex flex-wrap gap-1">
          {m.attachments.map((a) => (
            <AttachmentThumb key={a.id} attachment={a} />
          ))}
        </div>
      )}
      <p className="whitespace-pre-wrap">{m.content}</p>
      <div className="flex gap-1">
        {m.content.trim() && (
          <button type="button" className={actionButton} onClick={() => actions.copy(m)}>
            复制消息
          </button>
        )}
        <button type="button" className={actionButton} onClick={() => actions.remove(m)}>
          删除消息
        </button>
      </div>
    </article>
  );
}

export function ReplyView({
  m,
  options,
  streaming,
  actions,
}: {
  m: ModelChatMessage;
  options: ModelOption[];
  streaming: boolean;
  actions?: MessageActions;
}) {
  const blocks = shownBlocks(m);
  const duration = durationLabel(m.durationMs);
  const tokens = tokenChip(m);
  return (
    <article
      className="max-w-[90%] space-y-2 rounded-xl bg-white p-3"
      data-message-role={m.role}
      data-streaming={streaming || undefined}
    >
      {m.generationMeta && (
        <div className="text-xs text-gray-600">
          <Origin m={m} options={options} separator="·" />
          {streaming && ' · Streaming'}
        </div>
      )}
      {blocks.length === 0 && streaming && (
        <span className="text-gray-500">
          Thinking…
          <Caret />
        </span>
      )}
      {blocks.map((b, i) =>
        b.kind === 'reasoning' ? (
          <ReasoningBlock key={i} text={b.text} streaming={streaming} />
        ) : b.kind === 'image' ? (
          <ImageBlock key={i} artifact={b.artifact} />
        ) : (
          <div key={i} className={m.error ? 'text-red-700' : ''} data-block="text">
            <ContentRenderer content={b.text} contentFormat={b.format} streaming={streaming} />
          </div>
        ),
      )}
      {!streaming && actions && (
        <div className="flex flex-wrap items-center gap-1 text-xs text-gray-600">
          {duration && <span title="响应时长">{duration}</span>}
          {tokens && <span title={tokens.title}>{tokens.text}</span>}
          {actions.regenerate && (
            <button type="button" className={actionButton} onClick={() => actions.regenerate?.(m)}>
              重新生成
            </button>
          )}
          <button type="button" className={actionButton} onClick={() => actions.copy(m)}>
            复制消息
          </button>
          <button type="button" className={actionButton} onClick={() => actions.remove(m)}>
            删除消息
          </button>
        </div>
      )}
    </article>
  );
}

/** The two drop-downs: service type and model. Keyed by the current option, so a change closes them. */
export function ModelPicker({
  options,
  current,
  onType,
  onModel,
}: {
  options: ModelOption[];
  current: ModelOption | null;
  onType(type: ServiceType): void;
  onModel(option: ModelOption): void;
}) {
  const [open, setOpen] = useState<'type' | 'model' | null>(null);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(null);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [open]);
  const type = current?.selection.serviceType ?? null;
  const group = options.filter((o) => o.selection.serviceType === type);
  const menuItem =
    'flex w-full items-center gap-2 px-3 py-1 text-left text-sm hover:bg-gray-100 disabled:opacity-50';
  return (
    <div ref={root} className="relative flex items-center gap-1">
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open === 'type'}
        title={type ? `切换模型类型：${SERVICE_TYPE_INFO[type].label}` : '切换模型类型'}
        aria-label={type ? `切换模型类型：${SERVICE_TYPE_INFO[type].label}` : '切换模型类型'}
        className="rounded border px-1 py-0.5"
        onClick={() => setOpen(open === 'type' ? null : 'type')}
      >
        <TypeLogo type={type} />
      </button>
      {open === 'type' && (
        <div
          role="menu"
          aria-label="模型类型"
          className="absolute bottom-full z-10 mb-1 w-64 rounded border bg-white shadow"
        >
          {SERVICE_TYPES.map((t) => {
            const available = options.some((o) => o.selection.serviceType === t);
            return (
              <button
                key={t}
                type="button"
                role="menuitemradio"
                aria-checked={t === type}
                disabled={!available}
                className={menuItem}
                onClick={() => {
                  onType(t);
                  setOpen(null);
                }}
              >
                <TypeLogo type={t} dim={!available} />
                <span className="flex-1">
                  {SERVICE_TYPE_INFO[t].label}
                  <span className="block text-xs text-gray-600">
                    {available ? '切换到该模型类型' : '当前没有可用模型'}
                  </span>
                </span>
                {t === type && <span aria-hidden="true">✓</span>}
              </button>
            );
          })}
        </div>
      )}
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open === 'model'}
        disabled={group.length === 0}
        title={current ? `${current.providerName} / ${current.modelLabel}` : 'No models'}
        className="rounded border px-2 py-0.5 text-sm disabled:opacity-50"
        onClick={() => setOpen(open === 'model' ? null : 'model')}
      >
        {current?.modelLabel ?? 'No models'}
      </button>
      {open === 'model' && type && (
        <div
          role="menu"
          aria-label={SERVICE_TYPE_INFO[type].label}
          className="absolute bottom-full left-8 z-10 mb-1 w-64 rounded border bg-white shadow"
        >
          {group.map((o) => (
            <button
              key={o.key}
              type="button"
              role="menuitemradio"
              aria-checked={o.key === current?.key}
              className={menuItem}
              onClick={() => {
                onModel(o);
                setOpen(null);
              }}
            >
              <TypeLogo type={o.selection.serviceType} />
              <span className="flex-1">
                {o.modelLabel}
                <span className="block text-xs text-gray-600">{o.providerName}</span>
              </span>
              {o.key === current?.key && <span aria-hidden="true">✓</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
