// The composer's images and the actions on one message: copied, removed.

import { buildAttachment } from '../../chat/attachments';
import type { StoreKit } from '../storeKit';
import { applyMessageRule, failureText, normalizeAttachments, type ApiChatAttachment } from './modelChatData';
import { nowIso, type ModelChatKit } from './modelChatKit';
import { readPastedImages } from './pastedImages';
import { activeModelChat } from './selectors';
import type { ModelChatActions } from './state';

type Composer = Pick<
  ModelChatActions,
  | 'copyModelChatMessage'
  | 'removeModelChatMessage'
  | 'pickModelChatImages'
  | 'pasteModelChatImages'
  | 'removeModelChatAttachment'
>;

export function createModelChatComposer({ bridge, get, set }: StoreKit, mc: ModelChatKit): Composer {
  const setAttachments = (sessionId: string, change: (list: ApiChatAttachment[]) => ApiChatAttachment[]) =>
    set((s) => ({
      modelChatDraftAttachments: {
        ...s.modelChatDraftAttachments,
        [sessionId]: change(s.modelChatDraftAttachments[sessionId] ?? []),
      },
    }));

  // The same image twice, in the list or beside what is attached already, is attached once.
  const addAttachments = (sessionId: string, list: ApiChatAttachment[]) =>
    setAttachments(sessionId, (current) => [
      ...current,
      ...list.filter(
        (a, i) =>
          !current.some((c) => c.source === a.source) && list.findIndex((b) => b.source === a.source) === i,
      ),
    ]);

  return {
    copyModelChatMessage(message) {
      navigator.clipboard
        .writeText(applyMessageRule(message).content)
        .then(() => mc.setStatus('消息已复制。'))
        .catch((e: unknown) => mc.setError(failureText(e, '复制消息失败。')));
    },

    removeModelChatMessage(sessionId, message) {
      mc.updateSession(sessionId, (s) => ({
        ...s,
        messages: s.messages.filter((x) => x.id !== message.id),
        updatedAt: nowIso(),
      }));
      mc.setStatus('消息已删除。');
    },

    async pickModelChatImages() {
      const active = activeModelChat(get());
      if (!active || get().modelChatLoading) return;
      mc.clearNotices();
      try {
        const picked = await bridge.pickChatAttachments();
        const built = picked.map((p) => buildAttachment(p)).filter((a) => a !== null);
        if (built.length === 0) return;
        const images = normalizeAttachments(built.filter((a) => a.kind === 'image')) ?? [];
        if (images.length === 0) return mc.setError('Model Chat 当前先只支持图片附件。');
        if (images.length < built.length) mc.setStatus('已忽略非图片附件，仅保留图片。');
        addAttachments(active.id, images);
      } catch (e) {
        mc.setError(failureText(e, '选择附件失败。'));
      }
    },

    async pasteModelChatImages(items) {
      const active = activeModelChat(get());
      if (!active || get().modelChatLoading) return;
      mc.clearNotices();
      try {
        const list = await readPastedImages(items);
        if (list.length === 0) return mc.setError('剪贴板里没有可用的图片。');
        addAttachments(active.id, list);
        mc.setStatus(list.length > 1 ? `已粘贴 ${list.length} 张图片。` : '已粘贴图片。');
      } catch (err) {
        mc.setError(failureText(err, '粘贴图片失败。'));
      }
    },

    removeModelChatAttachment(sessionId, attachmentId) {
      setAttachments(sessionId, (list) => list.filter((a) => a.id !== attachmentId));
    },
  };
}
