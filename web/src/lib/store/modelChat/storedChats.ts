// The stored conversations: what is read back from local storage made whole, and what is written
// (images without their bytes).

import { newId, type ProviderLists } from '../../providers';
import { deriveTitle } from './chatLabels';
import {
  NEW_CHAT,
  applyMessageRule,
  format,
  isObj,
  metaOf,
  nonBlank,
  normalizeAttachments,
  nowIso,
  num,
  olderLayoutSelection,
  resolveSelection,
  type ApiChatGenerationMeta,
  type ApiChatSelection,
  type ModelChatBlock,
  type ModelChatMessage,
  type ModelChatSession,
  type ModelChatStore,
  type ModelOption,
  validSelection,
} from './modelChatRecords';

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

const storedSession = (s: ModelChatSession) => ({ ...s, messages: s.messages.map(withoutImageBytes) });

export function serializeStore(store: ModelChatStore): string {
  return JSON.stringify({
    activeSessionId: store.activeSessionId,
    sessions: store.sessions.map(storedSession),
  });
}

/** One conversation as the store writes it: what tells whether it changed since it was read. */
export const storedForm = (s: ModelChatSession) => JSON.stringify(storedSession(s));
