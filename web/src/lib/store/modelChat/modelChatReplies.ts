// The reply on its way: one request at a time, its streamed text while it runs, and the finished
// or failed reply appended to its conversation, with the images it carried saved as files.

import type { PageBridge } from '../../bridge';
import type { ChatImageArtifact } from '../../bridge/types';
import { SERVICE_TYPE_INFO, newId } from '../../providers';
import type { StoreKit } from '../storeKit';
import {
  NEW_CHAT,
  applyMessageRule,
  deriveTitle,
  failureText,
  findInlineImages,
  normalizeAttachments,
  normalizeMessage,
  optionKey,
  removeInlineImages,
  requestWindow,
  suggestedImageName,
  type ApiChatGenerationMeta,
  type ApiChatSelection,
  type ModelChatMessage,
  type ModelChatSession,
} from './modelChatData';
import { nowIso, type ModelChatKit } from './modelChatKit';
import {
  activeModelChat,
  currentModelChatOption,
  currentModelChatSelection,
  modelChatOptions,
} from './selectors';
import type { ModelChatActions } from './state';

type Replies = Pick<ModelChatActions, 'sendModelChat' | 'regenerateModelChatReply' | 'stopModelChat'>;

const REPLY_FAILED = '模型响应失败，请检查 provider 配置。';
const STOP_FAILED = '停止模型响应失败。';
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

/** The reply with the images it carried inline saved as files and shown as image blocks. */
async function saveImages(bridge: PageBridge, message: ModelChatMessage): Promise<ModelChatMessage> {
  const images = findInlineImages(message.rawContent ?? message.content);
  if (images.length === 0) return message;
  const saved: ChatImageArtifact[] = [];
  for (const [i, image] of images.entries()) {
    saved.push(
      await bridge.saveGeneratedImageArtifact({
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
}

export function createModelChatReplies({ bridge, get, set }: StoreKit, mc: ModelChatKit): Replies {
  // The opening whose request runs, set at once: a second send in the same frame is refused, and a
  // request left running by an earlier opening holds back none of a later one.
  let loadingIn: number | null = null;
  const busy = () => loadingIn === mc.opening();

  const runRequest = async (
    session: ModelChatSession,
    selection: ApiChatSelection,
    messages: ModelChatMessage[],
    origin: ApiChatGenerationMeta,
    title: string,
    successStatus: string | null,
  ) => {
    const settings = get().modelChatSettings;
    if (busy() || !settings) return;
    const which = mc.opening();
    loadingIn = which;
    const live = () => mc.current(which);
    const streamId = newId('api-stream');
    mc.updateSession(session.id, (s) => ({
      ...s,
      title,
      defaultSelection: selection,
      messages,
      updatedAt: nowIso(),
    }));
    set({
      modelChatLoading: true,
      modelChatPending: { sessionId: session.id, streamId, origin, message: pendingMessage(origin) },
    });
    mc.clearNotices();
    const finish = (reply: ModelChatMessage) => {
      if (!live()) return;
      // A conversation deleted meanwhile is simply not found.
      mc.appendMessage(session.id, reply);
      set((s) => (s.modelChatPending?.streamId === streamId ? { modelChatPending: null } : {}));
    };
    try {
      await nextFrame();
      const result = await bridge.sendApiChatMessage({
        selection,
        messages: requestWindow(messages, settings.modelChatContextTurnLimit),
        streamId,
      } as never);
      const completed = { ...origin, completedAt: nowIso() };
      const message = normalizeMessage(result.message, null);
      if (!message) throw new Error(REPLY_FAILED);
      finish(await saveImages(bridge, { ...message, generationMeta: message.generationMeta ?? completed }));
      if (live()) mc.setStatus(successStatus);
    } catch (e) {
      const text = failureText(e, REPLY_FAILED);
      finish({
        ...pendingMessage({ ...origin, completedAt: nowIso() }),
        id: newId('api-error'),
        content: text,
        rawContent: text,
        error: true,
        blocks: null,
      });
      if (live()) mc.setError(null);
    } finally {
      if (loadingIn === which) loadingIn = null;
      if (live()) set({ modelChatLoading: false });
    }
  };

  return {
    stopModelChat() {
      const p = get().modelChatPending;
      if (!p) return;
      // The send answers with what came (or why nothing did); a stop that finds the reply ended
      // already changes nothing.
      bridge.stopApiChatMessage(p.streamId).catch((e: unknown) => {
        if (mc.current(mc.opening())) set({ modelChatError: failureText(e, STOP_FAILED) });
      });
    },

    sendModelChat(text, attachments) {
      const s = get();
      const active = activeModelChat(s);
      const selection = currentModelChatSelection(s);
      const option = currentModelChatOption(s);
      if (!s.modelChatSettings || !active || !selection || !option || busy()) return false;
      const draft = text.trim();
      if (!draft && attachments.length === 0) return false;
      const origin: ApiChatGenerationMeta = {
        ...selection,
        providerName: option.providerName,
        modelLabel: option.modelLabel,
        requestedAt: nowIso(),
        completedAt: null,
      };
      const question = applyMessageRule({
        ...pendingMessage(origin),
        id: newId('api-user'),
        role: 'user',
        content: draft,
        rawContent: null,
        blocks: null,
        attachments: normalizeAttachments(attachments),
      });
      const messages = [...active.messages, question];
      const title =
        active.messages.length === 0 && active.title === NEW_CHAT ? deriveTitle(messages) : active.title;
      set((st) => ({ modelChatDraftAttachments: { ...st.modelChatDraftAttachments, [active.id]: [] } }));
      void runRequest(active, selection, messages, origin, title, null);
      return true;
    },

    regenerateModelChatReply(sessionId, reply) {
      const s = get();
      const session = s.modelChatStore?.sessions.find((x) => x.id === sessionId);
      if (!session || busy() || s.modelChatPending) return;
      const meta = reply.generationMeta;
      const selection: ApiChatSelection | null = meta
        ? { serviceType: meta.serviceType, providerId: meta.providerId, modelId: meta.modelId }
        : session.defaultSelection;
      if (!selection) {
        mc.setError('无法确定这条消息原本使用的模型。');
        return;
      }
      const option = modelChatOptions(s).find((o) => o.key === optionKey(selection));
      const origin: ApiChatGenerationMeta = {
        ...selection,
        providerName:
          option?.providerName ?? meta?.providerName ?? SERVICE_TYPE_INFO[selection.serviceType].shortLabel,
        modelLabel: option?.modelLabel ?? meta?.modelLabel ?? selection.modelId,
        requestedAt: nowIso(),
        completedAt: null,
      };
      const messages = session.messages.filter((m) => m.id !== reply.id);
      void runRequest(session, selection, messages, origin, session.title, '已重新生成回复。');
    },
  };
}
