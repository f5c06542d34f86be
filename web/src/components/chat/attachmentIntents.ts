import type { SelectedCli } from '../../lib/bridge/types';
import { buildAttachment, emptyImagesText, readAsDataUrl, type PickedFile } from '../../lib/chat/attachments';
import { pickChatAttachments } from '../../lib/services/chatAttachments';
import type { TerminalTabRecord, WorkspaceRecord } from '../../lib/store/records';
import { pageStore } from '../../lib/store/store';
import {
  IMAGE_SUPPORT,
  NOTHING_NEW,
  choosePastedImages,
  emptyPasteFeedback,
  pasteFeedback,
  pastedImageName,
} from './promptAttachments';
import { messageOf } from './promptBarLogic';

export interface AttachmentIntentSource {
  tab: TerminalTabRecord;
  workspace: WorkspaceRecord;
  selectedCli: SelectedCli;
  streaming: boolean;
  setFeedback(text: string | null): void;
  focusEnd(): void;
}

/** Files picked in the dialog or images pasted into the prompt, added to the tab's draft. */
export function attachmentIntents({
  tab,
  workspace,
  selectedCli,
  streaming,
  setFeedback,
  focusEnd,
}: AttachmentIntentSource) {
  /** Adds candidates, dropping images while the route target is Auto. */
  const addCandidates = (candidates: PickedFile[], images: boolean[]) => {
    const allowed = candidates.filter((_, i) => selectedCli !== 'auto' || !images[i]);
    const refusedForCli = allowed.length < candidates.length;
    const { added, empty } = allowed.length
      ? pageStore.store.getState().addDraftChatAttachments(tab.id, workspace.rootPath, allowed)
      : { added: 0, empty: 0 };
    focusEnd();
    return { added, refusedForCli, empty };
  };

  const pickAttachments = async () => {
    try {
      const picked: PickedFile[] = await pickChatAttachments();
      if (!picked || picked.length === 0) return;
      const images = picked.map((p) => buildAttachment(p, workspace.rootPath)?.kind === 'image');
      const { added, refusedForCli, empty } = addCandidates(picked, images);
      setFeedback(
        refusedForCli
          ? `${IMAGE_SUPPORT}，图片已忽略。`
          : empty > 0
            ? emptyImagesText(empty)
            : added === 0
              ? NOTHING_NEW
              : null,
      );
    } catch (e) {
      setFeedback(messageOf(e) || 'Attachment picker failed.');
    }
  };

  const onPaste = (e: React.ClipboardEvent<HTMLTextAreaElement>) => {
    const files = Array.from(e.clipboardData.items)
      .filter((item) => item.kind === 'file' && item.type.startsWith('image/'))
      .map((item) => item.getAsFile())
      .filter((f): f is File => f !== null);
    if (files.length === 0) return;
    e.preventDefault();
    if (streaming) {
      setFeedback('当前正在生成回复，暂时不能粘贴图片附件。');
      return;
    }
    const choice = choosePastedImages(files);
    if (choice.kept.length === 0) {
      setFeedback(emptyPasteFeedback(choice));
      focusEnd();
      return;
    }
    const now = Date.now();
    Promise.all(choice.kept.map((f) => readAsDataUrl(f)))
      .then((sources) => {
        const candidates = choice.kept.map((f, i) => ({
          fileName: pastedImageName(f, now, i + 1),
          mediaType: f.type || 'image/png',
          source: sources[i],
          previewSource: sources[i],
        }));
        const { added, refusedForCli, empty } = addCandidates(
          candidates,
          candidates.map(() => true),
        );
        setFeedback(
          empty > 0 && !refusedForCli ? emptyImagesText(empty) : pasteFeedback(choice, added, refusedForCli),
        );
      })
      .catch((err: unknown) => {
        setFeedback(err instanceof Error ? err.message || '读取剪贴板图片失败。' : '读取剪贴板图片失败。');
      });
  };

  return { pickAttachments, onPaste };
}
