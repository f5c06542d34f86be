import { newId } from '../../providers';
import type { ApiChatAttachment } from './modelChatData';

const PASTE_EXTENSIONS: Record<string, string> = {
  jpeg: 'jpg',
  png: 'png',
  gif: 'gif',
  webp: 'webp',
  'svg+xml': 'svg',
  bmp: 'bmp',
  tiff: 'tiff',
  'x-icon': 'ico',
  avif: 'avif',
};

function pastedName(mediaType: string): string {
  const d = new Date();
  const p = (n: number) => String(n).padStart(2, '0');
  const ext = PASTE_EXTENSIONS[mediaType.replace(/^image\//, '')] ?? 'png';
  return `pasted-image-${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}-${p(d.getHours())}${p(d.getMinutes())}${p(d.getSeconds())}.${ext}`;
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('读取剪贴板图片失败。'));
    reader.readAsDataURL(file);
  });
}

/** The images pasted from the clipboard, as attachments read into data addresses. */
export async function readPastedImages(items: DataTransferItem[]): Promise<ApiChatAttachment[]> {
  const list: ApiChatAttachment[] = [];
  for (const item of items) {
    const file = item.getAsFile();
    if (!file) continue;
    const url = await readAsDataUrl(file);
    const mediaType = file.type || item.type || 'image/png';
    const fileName = file.name.trim() || pastedName(mediaType);
    list.push({
      id: newId('image'),
      kind: 'image',
      fileName,
      mediaType,
      source: url,
      previewSource: url,
      displayPath: null,
    });
  }
  return list;
}
