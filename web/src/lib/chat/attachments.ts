// Attachment records of a prompt: ids, kinds and media types from names, display paths, and the
// "@" lines by which file references travel in the prompt text.

import type { PersistedChatAttachment } from '../bridge/types';

export type ChatAttachment = PersistedChatAttachment;

export const IMAGE_EXTENSIONS = new Set([
  'apng',
  'avif',
  'bmp',
  'gif',
  'heic',
  'heif',
  'ico',
  'jpeg',
  'jpg',
  'png',
  'svg',
  'tif',
  'tiff',
  'webp',
]);

const MEDIA_TYPES: Record<string, string> = {
  apng: 'image/apng',
  avif: 'image/avif',
  bmp: 'image/bmp',
  gif: 'image/gif',
  heic: 'image/heic',
  heif: 'image/heif',
  ico: 'image/x-icon',
  jpeg: 'image/jpeg',
  jpg: 'image/jpeg',
  png: 'image/png',
  svg: 'image/svg+xml',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  webp: 'image/webp',
  csv: 'text/csv',
  json: 'application/json',
  md: 'text/markdown',
  pdf: 'application/pdf',
  txt: 'text/plain',
  yml: 'text/yaml',
  yaml: 'text/yaml',
};

export function baseName(path: string): string {
  const segments = path.replace(/\\/g, '/').replace(/\/+$/, '').split('/').filter(Boolean);
  return segments.length > 0 ? segments[segments.length - 1] : path;
}

export function extensionOf(path: string): string | null {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  if (dot < 0 || dot === name.length - 1) return null;
  return name.slice(dot + 1).toLowerCase();
}

export function mediaTypeOf(name: string): string | null {
  const ext = extensionOf(name);
  return ext ? (MEDIA_TYPES[ext] ?? null) : null;
}

export function isImageMediaType(mediaType: string | null | undefined): boolean {
  return typeof mediaType === 'string' && mediaType.toLowerCase().startsWith('image/');
}

export function isImageAttachment(att: Pick<ChatAttachment, 'mediaType' | 'source' | 'fileName'>): boolean {
  if (isImageMediaType(att.mediaType)) return true;
  if (att.source.startsWith('data:image/')) return true;
  const ext = extensionOf(att.fileName || att.source);
  return ext !== null && IMAGE_EXTENSIONS.has(ext);
}

export function displayPathOf(path: string, workspaceRoot?: string | null): string {
  const p = path.replace(/\\/g, '/');
  if (!workspaceRoot) return p;
  const root = workspaceRoot.replace(/\\/g, '/').replace(/\/+$/, '');
  if (p === root) return baseName(p);
  if (p.startsWith(`${root}/`)) return p.slice(root.length + 1);
  return p;
}

export function newAttachmentId(now = Date.now()): string {
  return `att-${now}-${Math.floor(Math.random() * 100000)}`;
}

export interface PickedFile {
  path?: string | null;
  source?: string | null;
  fileName?: string | null;
  mediaType?: string | null;
  previewSource?: string | null;
}

export function buildAttachment(picked: PickedFile, workspaceRoot?: string | null): ChatAttachment | null {
  // A picked file's path is its name, blanks included; only an all-blank one is none.
  const path = picked.path?.trim() ? picked.path : '';
  const location = path || (picked.source?.trim() ?? '');
  if (!location) return null;
  const fileName = picked.fileName?.trim() || baseName(location);
  const mediaType = picked.mediaType?.trim() || mediaTypeOf(fileName);
  const kind = isImageAttachment({ mediaType, source: location, fileName }) ? 'image' : 'fileReference';
  const previewSource =
    picked.previewSource?.trim() || (/^(?:data:|https?:\/\/)/.test(location) ? location : null);
  return {
    id: newAttachmentId(),
    kind,
    fileName,
    mediaType,
    source: location,
    previewSource,
    displayPath: path ? displayPathOf(path, workspaceRoot) : fileName,
  };
}

/** An image whose data holds no byte (a 0-byte file or paste): no CLI can read it as an image. */
export function isEmptyImage(att: Pick<ChatAttachment, 'kind' | 'source' | 'previewSource'>): boolean {
  if (att.kind !== 'image') return false;
  const empty = (url: string | null | undefined) => Boolean(url && /^data:(?:[^,]*,)?\s*$/.test(url));
  return empty(att.source) || empty(att.previewSource);
}

/** The feedback for images left out as empty. */
export function emptyImagesText(count: number): string {
  return `${count} 张图片是空文件（0 字节），没有添加。`;
}

/** A copy of the list; none stays none, a key the native reader defaults rather than a null it refuses. */
export function copyAttachments(list: ChatAttachment[] | null | undefined): ChatAttachment[] | undefined {
  if (!list) return undefined;
  if (list.length === 0) return list;
  return list.map((att) => ({ ...att }));
}

export function promptWithFileReferences(
  prompt: string,
  attachments: ChatAttachment[] | null | undefined,
): string {
  const refs = (attachments ?? [])
    .filter((att) => att.kind === 'fileReference')
    .map((att) => `@${att.displayPath || att.source}`);
  const trimmed = prompt.trim();
  if (refs.length === 0) return trimmed;
  return [trimmed, ...refs].filter((part) => part !== '').join('\n');
}

export function attachmentCounts(attachments: ChatAttachment[] | null | undefined) {
  const list = attachments ?? [];
  const images = list.filter((att) => att.kind === 'image').length;
  return { images, fileReferences: list.length - images, total: list.length };
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('Failed to read clipboard image'));
    reader.readAsDataURL(file);
  });
}
