// The browser's file chooser standing in for the native attachment picker: images travel as data
// addresses, other files only by name (a page cannot learn a chosen file's path).

import type { JsonObject } from '../bridge/types';
import { readAsDataUrl } from '../chat/attachments';

async function picked(file: File): Promise<JsonObject> {
  if (file.type.startsWith('image/'))
    return { fileName: file.name, mediaType: file.type, source: await readAsDataUrl(file) };
  return { fileName: file.name, mediaType: file.type || null, source: file.name };
}

/** Opens the chooser for several files; a cancelled pick or a failed read answers an empty list. */
export function pickChatAttachments(): Promise<JsonObject[]> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.hidden = true;
    let chosen = false;
    let settled = false;
    const settle = (answer: JsonObject[]) => {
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
