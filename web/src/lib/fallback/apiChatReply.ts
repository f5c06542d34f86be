// The fallback's model chat reply: a canned text from the chosen provider, streamed in pieces
// to the listeners until a stop, answered whole in the contract's shape.

import type { ApiChatReply, ApiChatRequest, ApiChatStreamEvent } from '../bridge/contract.gen';
import type { AppSettings } from '../bridge/types';
import { isServiceType, providersOf, type ServiceType } from '../providers';
import { splitReasoning } from '../chat/thinkTags';
import { clone, fallbackId } from './fallbackState';
import { streamPieces } from './cannedReplies';
import { isObj, type Obj } from './shaped';

export const API_PIECE_MS = 35;

export async function apiChatReply(
  request: ApiChatRequest,
  settings: AppSettings,
  streams: Set<string>,
  listeners: Set<(event: ApiChatStreamEvent) => void>,
): Promise<ApiChatReply> {
  const requestedAt = new Date().toISOString();
  const startedAt = Date.now();
  const selection = (isObj(request.selection) ? request.selection : {}) as Obj;
  const type: ServiceType = isServiceType(selection.serviceType) ? selection.serviceType : 'openaiCompatible';
  const provider = providersOf(settings, type).find((p) => p.id === selection.providerId);
  if (!provider) throw new Error('Enabled provider not found.');
  const messages = (Array.isArray(request.messages) ? request.messages : []).filter(isObj);
  const lastUser = [...messages].reverse().find((m) => m.role === 'user');
  const prompt = String(lastUser?.content ?? '').trim();
  const modelId = String(selection.modelId ?? '');
  const text = [
    `<think>The user asked for a browser fallback response for ${String(selection.serviceType ?? type)}.`,
    'This environment simulates provider output and streams it locally.</think>',
    '',
    '# Browser fallback',
    '',
    `Provider: **${provider.name}**`,
    `Model: \`${modelId}\``,
    '',
    `Latest prompt: ${prompt || '(empty)'}`,
  ].join('\n');
  const messageId = fallbackId('api-msg');
  const split = (raw: string) => {
    const s = splitReasoning(raw);
    return { rawContent: s.raw, content: s.content, contentFormat: 'markdown' as const, blocks: s.blocks };
  };
  const promptTokens = Math.max(
    1,
    Math.round(messages.reduce((n, m) => n + String(m.content ?? '').length, 0) / 4),
  );
  const streamId = typeof request.streamId === 'string' && request.streamId ? request.streamId : null;
  let whole = split(text);
  if (streamId) {
    // Each event brings its own piece, as Quarrow's do; a stop ends the reply with what came.
    let sofar = '';
    streams.add(streamId);
    for (const piece of streamPieces(text)) {
      if (!streams.has(streamId)) break;
      sofar += piece;
      for (const l of [...listeners]) l(clone({ streamId, messageId, chunk: piece, done: false }));
      await new Promise((r) => setTimeout(r, API_PIECE_MS));
    }
    streams.delete(streamId);
    whole = split(sofar);
  }
  const completionTokens = Math.max(1, Math.round(whole.rawContent.length / 4));
  const durationMs = Date.now() - startedAt;
  const tokens = { promptTokens, completionTokens, totalTokens: promptTokens + completionTokens };
  if (streamId)
    for (const l of [...listeners])
      l(
        clone({
          streamId,
          messageId,
          chunk: '',
          done: true,
          ...whole,
          durationMs,
          ...tokens,
        }),
      );
  const model = provider.models.find((m) => m.id === modelId);
  return clone({
    selection: { serviceType: type, providerId: provider.id, modelId },
    message: {
      id: messageId,
      role: 'assistant',
      timestamp: new Date().toISOString(),
      content: whole.content,
      generationMeta: {
        serviceType: type,
        providerId: provider.id,
        modelId,
        providerName: provider.name,
        modelLabel: model?.label || model?.name || modelId,
        requestedAt,
        completedAt: new Date().toISOString(),
      },
      rawContent: whole.rawContent,
      contentFormat: whole.contentFormat,
      blocks: whole.blocks,
      durationMs,
      ...tokens,
    },
  });
}
