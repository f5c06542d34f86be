// The model chat's records (selections, messages, sessions, the store), the readers of loose
// values they are made from, the offered models and the rule that splits reasoning out of a reply.

import type { BlockOf } from '../../chat/blocks';
import { classifyCliText, type TextFormat } from '../../chat/cliText';
import { splitReasoning } from '../../chat/thinkTags';
import {
  SERVICE_TYPES,
  enabledProvider,
  isServiceType,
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

export const shownKind = <B extends { kind: string }>(
  b: B,
): b is Extract<B, { kind: ModelChatBlock['kind'] }> =>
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

export const nowIso = () => new Date().toISOString();
type Obj = Record<string, unknown>;
export const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
export const nonBlank = (v: unknown): string | null =>
  typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
export const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const FORMATS: readonly string[] = ['plain', 'markdown', 'log'];
export const format = (v: unknown): TextFormat | null =>
  typeof v === 'string' && FORMATS.includes(v) ? (v as TextFormat) : null;

export const optionKey = (s: ApiChatSelection) => `${s.serviceType}::${s.providerId}::${s.modelId}`;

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

export function olderLayoutSelection(entry: Obj, settings: ProviderLists): ApiChatSelection | null {
  if (!isServiceType(entry.serviceType)) return null;
  const provider = enabledProvider(settings, entry.serviceType);
  const providerId = nonBlank(entry.providerId) ?? provider?.id ?? null;
  const modelId = nonBlank(entry.modelId) ?? provider?.models[0]?.id ?? null;
  return providerId && modelId ? { serviceType: entry.serviceType, providerId, modelId } : null;
}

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

export const metaOf = (s: ApiChatSelection | null): ApiChatGenerationMeta | null =>
  s ? { ...s, providerName: null, modelLabel: null, requestedAt: null, completedAt: null } : null;
