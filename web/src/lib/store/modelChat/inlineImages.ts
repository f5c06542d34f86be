// Images a reply carries inline as data URLs: found, taken out, and named for saving.

export interface InlineImage {
  dataUrl: string;
  mediaType: string;
  base64Data: string;
  alt: string | null;
}

const DATA_URL = String.raw`data:image\/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=_\s-]+`;
const MARKDOWN_IMAGE = new RegExp(String.raw`!\[([^\]]*)\]\((${DATA_URL})\)`, 'g');
const BARE_IMAGE = new RegExp(DATA_URL, 'g');

export function findInlineImages(text: string): InlineImage[] {
  const seen = new Map<string, InlineImage>();
  const add = (url: string, alt: string | null) => {
    const compact = url.replace(/\s+/g, '');
    if (seen.has(compact)) return;
    const [, mediaType, base64Data] = /^data:(image\/[^;]+);base64,(.*)$/.exec(compact) ?? [];
    if (mediaType) seen.set(compact, { dataUrl: compact, mediaType, base64Data, alt });
  };
  for (const match of text.matchAll(MARKDOWN_IMAGE)) add(match[2], match[1].trim() || null);
  for (const match of text.replace(MARKDOWN_IMAGE, '').matchAll(BARE_IMAGE)) add(match[0], null);
  return [...seen.values()];
}

export function removeInlineImages(text: string): string {
  return text
    .replace(MARKDOWN_IMAGE, '')
    .replace(BARE_IMAGE, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

const EXTENSIONS: Record<string, string> = {
  'image/jpeg': 'jpg',
  'image/jpg': 'jpg',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'image/bmp': 'bmp',
  'image/svg+xml': 'svg',
  'image/avif': 'avif',
};

export function suggestedImageName(alt: string | null, mediaType: string, index: number): string {
  const ext = EXTENSIONS[mediaType.toLowerCase()] ?? 'png';
  const name = (alt ?? '')
    .trim()
    .replace(/[\\/:*?"<>|]+/g, '-')
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
  if (!name) return `model-generated-image-${index}.${ext}`;
  return /\.[A-Za-z0-9]+$/.test(name) ? name : `${name}.${ext}`;
}
