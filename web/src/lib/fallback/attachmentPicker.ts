// The browser's file chooser standing in for the native attachment picker: a page cannot learn a
// chosen file's path, so each file is named by its name alone and an image is previewed from its data.

import type { PickedAttachment } from '../bridge/contract.gen';
import { readAsDataUrl } from '../chat/attachments';

async function picked(file: File): Promise<PickedAttachment> {
  const previewSource = file.type.startsWith('image/') ? await readAsDataUrl(file) : null;
  return { fileName: file.name, path: file.name, previewSource };
}

/** Opens the chooser for several files; a cancelled pick or a failed read answers an empty list. */
export function pickChatAttachments(): Promise<PickedAttachment[]> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.hidden = true;
    let chosen = false;
    let settled = false;
    const settle = (answer: PickedAttachment[]) => {
      if (settled) return;
      settled = true;
      window.removeEventListener('focus', onFocus);
      input.remove();
      resolve(answer);
    };
    // The window regains focus when the chooser closes; a choice, if any, arrives right after.
    const onFocus = () =>
      setTimeout(() => {
        if (!chosen) settle([]);
      }, 0);
    input.addEventListener('change', () => {
      chosen = true;
      Promise.all([...(input.files ?? [])].map(picked)).then(settle, () => settle([]));
    });
    input.addEventListener('cancel', () => settle([]));
    document.body.append(input);
    window.addEventListener('focus', onFocus);
    input.click();
  });
}
