// The titles, subtitles and chips the model chat shows for a session or a reply.

import { SERVICE_TYPE_INFO } from '../../providers';
import {
  NEW_CHAT,
  metaOf,
  optionKey,
  type ApiChatAttachment,
  type ModelChatMessage,
  type ModelChatSession,
  type ModelOption,
} from './modelChatRecords';

export function shorten(text: string, n: number): string {
  const trimmed = text.trim();
  if (trimmed.length <= n) return trimmed;
  return `${trimmed.slice(0, n - 1).trimEnd()}…`;
}

export function attachmentSummary(attachments: ApiChatAttachment[] | null): string {
  const images = attachments?.filter((a) => a.kind === 'image').length ?? 0;
  const files = (attachments?.length ?? 0) - images;
  return [images ? `${images} 张图片` : '', files ? `${files} 个文件` : ''].filter(Boolean).join(' · ');
}

export function deriveTitle(messages: ModelChatMessage[]): string {
  const first = messages.find((m) => m.role === 'user');
  if (!first) return NEW_CHAT;
  return shorten(first.content, 30) || attachmentSummary(first.attachments) || NEW_CHAT;
}

const hasImageBlock = (m: ModelChatMessage) => m.blocks?.some((b) => b.kind === 'image') ?? false;

export function sessionSubtitle(session: ModelChatSession, options: ModelOption[]): string {
  const latest = [...session.messages]
    .reverse()
    .find((m) => m.role !== 'system' && (m.content.trim() || m.attachments?.length || hasImageBlock(m)));
  if (latest) {
    if (latest.content.trim()) return shorten(latest.content.replace(/\s+/g, ' '), 58);
    if (hasImageBlock(latest)) return '生成图片';
    return attachmentSummary(latest.attachments) || '等待第一条消息';
  }
  const meta = session.messages.at(-1)?.generationMeta ?? metaOf(session.defaultSelection);
  if (!meta) return '等待第一条消息';
  const option = options.find((o) => o.key === optionKey(meta));
  const provider =
    meta.providerName ?? option?.providerName ?? SERVICE_TYPE_INFO[meta.serviceType].shortLabel;
  return `${provider} · ${meta.modelLabel ?? option?.modelLabel ?? meta.modelId}`;
}

export function durationLabel(ms: number | null): string | null {
  if (ms === null || !Number.isFinite(ms) || ms <= 0) return null;
  if (ms < 1000) return `${Math.round(ms)}ms`;
  if (ms < 10000) return `${(ms / 1000).toFixed(1)}s`;
  if (ms < 60000) return `${Math.round(ms / 1000)}s`;
  const seconds = Math.round(ms / 1000);
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

export function tokenChip(m: ModelChatMessage): { text: string; title: string } | null {
  const { promptTokens: p, completionTokens: c, totalTokens: t } = m;
  if (p === null && c === null && t === null) return null;
  const total = t ?? (p ?? 0) + (c ?? 0);
  const title =
    p !== null || c !== null ? `Prompt ${p ?? 0} · Completion ${c ?? 0} · Total ${total}` : `Total ${total}`;
  return { text: `${total} tok`, title };
}
