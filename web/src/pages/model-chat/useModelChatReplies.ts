import { useCallback, useRef, useState } from 'react';
import type { AppSettings, ChatImageArtifact } from '../../lib/bridge/types';
import { newId } from '../../lib/providers';
import { saveReplyImage, sendModelChatRequest } from '../../lib/services/modelChat';
import {
  applyMessageRule,
  failureText,
  findInlineImages,
  normalizeMessage,
  removeInlineImages,
  requestWindow,
  suggestedImageName,
  type ApiChatGenerationMeta,
  type ApiChatSelection,
  type ModelChatMessage,
  type ModelChatSession,
} from './modelChatData';

export interface PendingReply {
  sessionId: string;
  streamId: string;
  origin: ApiChatGenerationMeta;
  message: ModelChatMessage;
}

export const nowIso = () => new Date().toISOString();
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export function pendingMessage(origin: ApiChatGenerationMeta): ModelChatMessage {
  return {
    id: newId('api-msg'),
    role: 'assistant',
    content: '',
    timestamp: nowIso(),
    error: false,
    attachments: null,
    generationMeta: origin,
    rawContent: '',
    contentFormat: null,
    blocks: [],
    durationMs: null,
    promptTokens: null,
    completionTokens: null,
    totalTokens: null,
  };
}

/**
 * The reply on its way: one request at a time, its streamed text while it runs, and the finished
 * or failed reply appended to its conversation, with the images it carried saved as files.
 */
export function useModelChatReplies({
  settings,
  updateSession,
  appendMessage,
  clearNotices,
  setStatus,
  setError,
}: {
  settings: AppSettings | null;
  updateSession(id: string, change: (s: ModelChatSession) => ModelChatSession): void;
  appendMessage(id: string, message: ModelChatMessage): void;
  clearNotices(): void;
  setStatus(text: string | null): void;
  setError(text: string | null): void;
}) {
  const [pending, setPending] = useState<PendingReply | null>(null);
  const [loading, setLoading] = useState(false);
  const loadingRef = useRef(false);

  const saveImages = useCallback(async (message: ModelChatMessage): Promise<ModelChatMessage> => {
    const images = findInlineImages(message.rawContent ?? message.content);
    if (images.length === 0) return message;
    const saved: ChatImageArtifact[] = [];
    for (const [i, image] of images.entries()) {
      saved.push(
        await saveReplyImage({
          terminalTabId: 'model-chat',
          messageId: message.id,
          mediaType: image.mediaType,
          base64Data: image.base64Data,
          suggestedName: suggestedImageName(image.alt, image.mediaType, i + 1),
          alt: image.alt,
          index: i + 1,
        }),
      );
    }
    const cleaned = removeInlineImages(message.rawContent ?? message.content);
    const text = applyMessageRule({
      ...message,
      content: cleaned,
      rawContent: cleaned,
      contentFormat: null,
      blocks: null,
    });
    return {
      ...message,
      content: text.content,
      rawContent: text.rawContent,
      contentFormat: text.contentFormat,
      blocks: [...(text.blocks ?? []), ...saved.map((artifact) => ({ kind: 'image' as const, artifact }))],
    };
  }, []);

  const runRequest = useCallback(
    async (
      session: ModelChatSession,
      selection: ApiChatSelection,
      messages: ModelChatMessage[],
      origin: ApiChatGenerationMeta,
      title: string,
      successStatus: string | null,
    ) => {
      if (loadingRef.current || !settings) return;
      loadingRef.current = true;
      const streamId = newId('api-stream');
      updateSession(session.id, (s) => ({
        ...s,
        title,
        defaultSelection: selection,
        messages,
        updatedAt: nowIso(),
      }));
      setLoading(true);
      setPending({ sessionId: session.id, streamId, origin, message: pendingMessage(origin) });
      clearNotices();
      const finish = (reply: ModelChatMessage) => {
        // A conversation deleted meanwhile is simply not found.
        appendMessage(session.id, reply);
        setPending((p) => (p?.streamId === streamId ? null : p));
      };
      try {
        await nextFrame();
        const result = await sendModelChatRequest({
          selection,
          messages: requestWindow(messages, settings.modelChatContextTurnLimit),
          streamId,
        } as never);
        const completed = { ...origin, completedAt: nowIso() };
        const message = normalizeMessage(result.message, null);
        if (!message) throw new Error('模型响应失败，请检查 provider 配置。');
        finish(await saveImages({ ...message, generationMeta: message.generationMeta ?? completed }));
        setStatus(successStatus);
      } catch (e) {
        const text = failureText(e, '模型响应失败，请检查 provider 配置。');
        finish({
          ...pendingMessage({ ...origin, completedAt: nowIso() }),
          id: newId('api-error'),
          content: text,
          rawContent: text,
          error: true,
          blocks: null,
        });
        setError(null);
      } finally {
        loadingRef.current = false;
        setLoading(false);
      }
    },
    [settings, updateSession, appendMessage, clearNotices, saveImages, setStatus, setError],
  );

  return { pending, setPending, loading, loadingRef, runRequest };
}
