// The model chat page's data: the stored conversations, the message rule that splits reasoning out
// of a reply, selection resolution, the request window, titles, and the inline-image helpers.
import type { ApiChatStreamEvent } from '../../bridge/types';
import type { BlockOf } from '../../chat/blocks';
import { classifyCliText, type TextFormat } from '../../chat/cliText';
import { splitReasoning } from '../../chat/thinkTags';
import {
  SERVICE_TYPES,
  SERVICE_TYPE_INFO,
  enabledProvider,
  isServiceType,
  newId,
  type ModelProviderConfig,
  type ModelProviderModel,
  type ProviderLists,
  type ServiceType,
} from '../../providers';

export const STORE_KEY = 'quarrow::api-chat-sessions';
export const NEW_CHAT = 'New Chat';

export interface ApiChatSelection {
  serviceType: ServiceType;
  providerId: string;
  modelId: string;
}

export interface ApiChatGenerationMeta extends ApiChatSelection {
  providerName: string | null;
  modelLabel: string | null;
  requestedAt: string | null;
  completedAt: string | null;
}

export interface ApiChatAttachment {
  id: string;
  kind: 'image' | 'fileReference';
  fileName: string;
  mediaType: string | null;
  source: string;
  previewSource: string | null;
  displayPath: string | null;
}

/** The blocks a model reply shows; the model chat draws no tool or command blocks. */
export type ModelChatBlock = BlockOf<'text' | 'reasoning' | 'image'>;

const shownKind = <B extends { kind: string }>(b: B): b is Extract<B, { kind: ModelChatBlock['kind'] }> =>
  b.kind === 'text' || b.kind === 'reasoning' || b.kind === 'image';

export interface ModelChatMessage {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  timestamp: string;
  error: boolean;
  attachments: ApiChatAttachment[] | null;
  generationMeta: ApiChatGenerationMeta | null;
  rawContent: string | null;
  contentFormat: TextFormat | null;
  blocks: ModelChatBlock[] | null;
  durationMs: number | null;
  promptTokens: number | null;
  completionTokens: number | null;
  totalTokens: number | null;
}

export interface ModelChatSession {
  id: string;
  title: string;
  defaultSelection: ApiChatSelection | null;
  messages: ModelChatMessage[];
  createdAt: string;
  updatedAt: string;
}

export interface ModelChatStore {
  activeSessionId: string;
  sessions: ModelChatSession[];
}

export interface ModelOption {
  key: string;
  selection: ApiChatSelection;
  provider: ModelProviderConfig;
  model: ModelProviderModel;
  providerName: string;
  modelLabel: string;
}

const nowIso = () => new Date().toISOString();
type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const FORMATS: readonly string[] = ['plain', 'markdown', 'log'];
const format = (v: unknown): TextFormat | null =>
  typeof v === 'string' && FORMATS.includes(v) ? (v as TextFormat) : null;

export const optionKey = (s: ApiChatSelection) => `${s.serviceType}::${s.providerId}::${s.modelId}`;

// ---- options and selections

export function buildOptions(settings: ProviderLists): ModelOption[] {
  const options: ModelOption[] = [];
  for (const type of SERVICE_TYPES) {
    const provider = enabledProvider(settings, type);
    if (!provider) continue;
    for (const model of provider.models) {
      const selection = { serviceType: type, providerId: provider.id, modelId: model.id };
      options.push({
        key: optionKey(selection),
        selection,
        provider,
        model,
        providerName: provider.name,
        modelLabel: model.label?.trim() || model.name,
      });
    }
  }
  return options;
}

export function validSelection(value: unknown): ApiChatSelection | null {
  if (!isObj(value) || !isServiceType(value.serviceType)) return null;
  const providerId = nonBlank(value.providerId);
  const modelId = nonBlank(value.modelId);
  return providerId && modelId ? { serviceType: value.serviceType, providerId, modelId } : null;
}

/** A stored selection follows the provider enabled now for its type. */
export function resolveSelection(
  selection: ApiChatSelection | null,
  settings: ProviderLists,
  options: ModelOption[],
): ApiChatSelection | null {
  const first = options[0]?.selection ?? null;
  if (!selection) return first;
  const provider = enabledProvider(settings, selection.serviceType);
  if (!provider || provider.models.length === 0) return first;
  const model = provider.models.find((m) => m.id === selection.modelId) ?? provider.models[0];
  return { serviceType: selection.serviceType, providerId: provider.id, modelId: model.id };
}

function olderLayoutSelection(entry: Obj, settings: ProviderLists): ApiChatSelection | null {
  if (!isServiceType(entry.serviceType)) return null;
  const provider = enabledProvider(settings, entry.serviceType);
  const providerId = nonBlank(entry.providerId) ?? provider?.id ?? null;
  const modelId = nonBlank(entry.modelId) ?? provider?.models[0]?.id ?? null;
  return providerId && modelId ? { serviceType: entry.serviceType, providerId, modelId } : null;
}

// ---- the message rule

export function applyMessageRule(message: ModelChatMessage): ModelChatMessage {
  const attachments = normalizeAttachments(message.attachments);
  if (message.role !== 'assistant') {
    return { ...message, attachments, rawContent: message.rawContent ?? message.content };
  }
  const split = splitReasoning(message.rawContent ?? message.content);
  return {
    ...message,
    attachments,
    content: split.content,
    rawContent: split.raw,
    contentFormat: message.contentFormat ?? classifyCliText(split.content),
    blocks: message.blocks ?? split.blocks,
  };
}

// ---- normalisation of stored values

export function normalizeAttachments(value: unknown): ApiChatAttachment[] | null {
  if (!Array.isArray(value)) return null;
  const kept: ApiChatAttachment[] = [];
  for (const entry of value) {
    if (!isObj(entry) || (entry.kind !== 'image' && entry.kind !== 'fileReference')) continue;
    const fileName = nonBlank(entry.fileName);
    const source = nonBlank(entry.source);
    if (!fileName || !source) continue;
    const mediaType = nonBlank(entry.mediaType);
    const image =
      entry.kind === 'image' ||
      (mediaType?.toLowerCase().startsWith('image/') ?? false) ||
      source.startsWith('data:image/');
    kept.push({
      id: nonBlank(entry.id) ?? `${entry.kind}-${fileName}-${source}`,
      kind: image ? 'image' : 'fileReference',
      fileName,
      mediaType,
      source,
      previewSource: nonBlank(entry.previewSource),
      displayPath: nonBlank(entry.displayPath),
    });
  }
  return kept.length ? kept : null;
}

function normalizeMeta(value: unknown): ApiChatGenerationMeta | null {
  const selection = validSelection(value);
  if (!selection || !isObj(value)) return null;
  return {
    ...selection,
    providerName: nonBlank(value.providerName),
    modelLabel: nonBlank(value.modelLabel),
    requestedAt: nonBlank(value.requestedAt),
    completedAt: nonBlank(value.completedAt),
  };
}

const metaOf = (s: ApiChatSelection | null): ApiChatGenerationMeta | null =>
  s ? { ...s, providerName: null, modelLabel: null, requestedAt: null, completedAt: null } : null;

export function normalizeMessage(
  value: unknown,
  fallback: ApiChatSelection | null = null,
): ModelChatMessage | null {
  if (!isObj(value)) return null;
  if (value.role !== 'user' && value.role !== 'assistant' && value.role !== 'system') return null;
  if (typeof value.content !== 'string') return null;
  return applyMessageRule({
    id: nonBlank(value.id) ?? newId('api-msg'),
    role: value.role,
    content: value.content,
    timestamp: nonBlank(value.timestamp) ?? nowIso(),
    error: value.error === true,
    attachments: normalizeAttachments(value.attachments),
    generationMeta: normalizeMeta(value.generationMeta) ?? metaOf(fallback),
    rawContent: typeof value.rawContent === 'string' ? value.rawContent : null,
    contentFormat: format(value.contentFormat),
    blocks: Array.isArray(value.blocks) ? (value.blocks as ModelChatBlock[]) : null,
    durationMs: num(value.durationMs),
    promptTokens: num(value.promptTokens),
    completionTokens: num(value.completionTokens),
    totalTokens: num(value.totalTokens),
  });
}

export function normalizeSession(
  value: unknown,
  settings: ProviderLists,
  options: ModelOption[],
): ModelChatSession | null {
  if (!isObj(value)) return null;
  const older = olderLayoutSelection(value, settings);
  const defaultSelection = resolveSelection(
    validSelection(value.defaultSelection) ?? older,
    settings,
    options,
  );
  const messages = (Array.isArray(value.messages) ? value.messages : [])
    .map((m) => normalizeMessage(m, older ?? defaultSelection))
    .filter((m): m is ModelChatMessage => m !== null);
  return {
    id: nonBlank(value.id) ?? newId('api-session'),
    title: nonBlank(value.title) ?? deriveTitle(messages),
    defaultSelection,
    messages,
    createdAt: nonBlank(value.createdAt) ?? nowIso(),
    updatedAt: nonBlank(value.updatedAt) ?? nowIso(),
  };
}

export function newSession(defaultSelection: ApiChatSelection | null): ModelChatSession {
  const now = nowIso();
  return {
    id: newId('api-session'),
    title: NEW_CHAT,
    defaultSelection,
    messages: [],
    createdAt: now,
    updatedAt: now,
  };
}

export function readStore(
  raw: string | null,
  settings: ProviderLists,
  options: ModelOption[],
): ModelChatStore {
  const fresh = (): ModelChatStore => {
    const session = newSession(resolveSelection(null, settings, options));
    return { activeSessionId: session.id, sessions: [session] };
  };
  if (raw === null) return fresh();
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return fresh();
  }
  if (!isObj(parsed) || !Array.isArray(parsed.sessions)) return fresh();
  const sessions = parsed.sessions
    .map((s) => normalizeSession(s, settings, options))
    .filter((s): s is ModelChatSession => s !== null);
  if (sessions.length === 0) return fresh();
  const active = sessions.some((s) => s.id === parsed.activeSessionId)
    ? (parsed.activeSessionId as string)
    : sessions[0].id;
  return { activeSessionId: active, sessions };
}

// Image bytes stay out of local storage so text conversations keep fitting: a stored image keeps
// its name and media type, not its data.
const isDataUrl = (v: unknown) => typeof v === 'string' && v.startsWith('data:');

function withoutImageBytes(message: ModelChatMessage): ModelChatMessage {
  const attachments =
    message.attachments?.map((a) => ({
      ...a,
      id: a.id.includes('data:') ? `${a.kind}-${a.fileName}` : a.id,
      source: isDataUrl(a.source) ? a.fileName : a.source,
      previewSource: isDataUrl(a.previewSource) ? null : a.previewSource,
    })) ?? null;
  const blocks =
    message.blocks?.map((b) =>
      b.kind === 'image' && isDataUrl(b.artifact.source)
        ? { ...b, artifact: { ...b.artifact, source: null } }
        : b,
    ) ?? null;
  return { ...message, attachments, blocks };
}

export function serializeStore(store: ModelChatStore): string {
  return JSON.stringify({
    activeSessionId: store.activeSessionId,
    sessions: store.sessions.map((s) => ({ ...s, messages: s.messages.map(withoutImageBytes) })),
  });
}

// ---- titles and labels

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

// ---- the request window

export interface RequestMessage {
  id: string;
  role: ModelChatMessage['role'];
  content: string;
  attachments: ApiChatAttachment[] | null;
  timestamp: string;
}

export function requestWindow(messages: ModelChatMessage[], limitSetting: unknown): RequestMessage[] {
  const kept = messages
    .map(applyMessageRule)
    .filter(
      (m) => !(m.role === 'assistant' && m.error) && (m.content.trim() !== '' || !!m.attachments?.length),
    )
    .map((m) => ({
      id: m.id,
      role: m.role,
      content: m.content.trim(),
      attachments: m.attachments,
      timestamp: m.timestamp,
    }));
  const limit =
    typeof limitSetting === 'number' && Number.isFinite(limitSetting) && limitSetting > 0
      ? Math.floor(limitSetting)
      : 4;
  const system = kept.filter((m) => m.role === 'system');
  const others = kept.filter((m) => m.role !== 'system');
  const last = others.at(-1);
  if (!last) return system;
  return [...system, ...others.slice(0, -1).slice(-limit), last];
}

// ---- stream events and failures

/** The streamed reply after one event: each field the event carries replaces the reply's own. */
export function mergeStreamEvent(
  message: ModelChatMessage,
  event: Partial<ApiChatStreamEvent>,
): ModelChatMessage {
  return applyMessageRule({
    ...message,
    id: event.messageId || message.id,
    content: event.content ?? message.content,
    rawContent: event.rawContent ?? message.rawContent ?? message.content,
    contentFormat: event.contentFormat ?? message.contentFormat,
    blocks: event.blocks?.filter(shownKind) ?? null,
    durationMs: event.durationMs ?? message.durationMs,
    promptTokens: event.promptTokens ?? message.promptTokens,
    completionTokens: event.completionTokens ?? message.completionTokens,
    totalTokens: event.totalTokens ?? message.totalTokens,
  });
}

/** The texts a streamed reply's events brought so far, its reasoning apart from its answer. */
export interface JoinedReply {
  content: string;
  reasoning: string;
}

export const NOTHING_JOINED: JoinedReply = { content: '', reasoning: '' };

/** The reply's whole text as the native side composes it: the reasoning in think tags first. */
export function composeReplyText({ content, reasoning }: JoinedReply): string {
  const r = reasoning.trim();
  if (!r) return content;
  return `<think>\n${r}\n</think>` + (content.trim() ? `\n\n${content}` : '');
}

/** What came of a streamed reply once one more of its events is joined to it. */
export function joinChunk(joined: JoinedReply, event: Partial<ApiChatStreamEvent>): JoinedReply {
  const chunk = event.chunk ?? '';
  return event.reasoning
    ? { ...joined, reasoning: joined.reasoning + chunk }
    : { ...joined, content: joined.content + chunk };
}

/**
 * The streamed reply made from what its events brought so far; `latest` is the last of them, for
 * the message id and the counts. The format is found anew, as the text may change it.
 */
export function joinedMessage(
  message: ModelChatMessage,
  joined: JoinedReply,
  latest: Partial<ApiChatStreamEvent>,
): ModelChatMessage {
  const rawContent = composeReplyText(joined);
  return applyMessageRule({
    ...message,
    id: latest.messageId || message.id,
    content: rawContent,
    rawContent,
    contentFormat: null,
    blocks: null,
    promptTokens: latest.promptTokens ?? message.promptTokens,
    completionTokens: latest.completionTokens ?? message.completionTokens,
    totalTokens: latest.totalTokens ?? message.totalTokens,
  });
}

export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim()) return error.message;
  if (typeof error === 'string' && error.trim()) return error;
  if (isObj(error)) {
    if (typeof error.message === 'string' && error.message.trim()) return error.message;
    const json = JSON.stringify(error);
    if (json !== '{}') return json;
  }
  return fallback;
}

// ---- inline images

export interface InlineImage {
  dataUrl: string;
  mediaType: string;
  base64Data: string;
  alt: string | null;
}

const DATA_URL = String.raw`data:image\/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=_\s-]+`;
const MARKDOWN_IMAGE = new RegExp(String.raw`!\[([^\]]*)\]\((${DATA_URL})\)`, 'g');
const BARE_IMAGE = new RegExp(DATA_URL, 'g');

export function findInlineImages(text: string): InlineImage[] {
  const seen = new Map<string, InlineImage>();
  const add = (url: string, alt: string | null) => {
    const compact = url.replace(/\s+/g, '');
    if (seen.has(compact)) return;
    const [, mediaType, base64Data] = /^data:(image\/[^;]+);base64,(.*)$/.exec(compact) ?? [];
    if (mediaType) seen.set(compact, { dataUrl: compact, mediaType, base64Data, alt });
  };
  for (const match of text.matchAll(MARKDOWN_IMAGE)) add(match[2], match[1].trim() || null);
  for (const match of text.replace(MARKDOWN_IMAGE, '').matchAll(BARE_IMAGE)) add(match[0], null);
  return [...seen.values()];
}

export function removeInlineImages(text: string): string {
  return text
    .replace(MARKDOWN_IMAGE, '')
    .replace(BARE_IMAGE, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

const EXTENSIONS: Record<string, string> = {
  'image/jpeg': 'jpg',
  'image/jpg': 'jpg',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'image/bmp': 'bmp',
  'image/svg+xml': 'svg',
  'image/avif': 'avif',
};

export function suggestedImageName(alt: string | null, mediaType: string, index: number): string {
  const ext = EXTENSIONS[mediaType.toLowerCase()] ?? 'png';
  const name = (alt ?? '')
    .trim()
    .replace(/[\\/:*?"<>|]+/g, '-')
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
  if (!name) return `model-generated-image-${index}.${ext}`;
  return /\.[A-Za-z0-9]+$/.test(name) ? name : `${name}.${ext}`;
}
