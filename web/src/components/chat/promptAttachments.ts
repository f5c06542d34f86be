// Which pasted images the prompt bar keeps and what it tells the user about the rest.

export const IMAGE_SUPPORT = '当前仅 Codex、Claude Code 和 Gemini 支持图片附件';
export const NOTHING_NEW = '没有可添加的新附件。';
export const MAX_PASTED_IMAGES = 5;
export const MAX_PASTED_IMAGE_MB = 10;
const MAX_PASTED_IMAGE_BYTES = MAX_PASTED_IMAGE_MB * 1024 * 1024;

const EXTENSIONS: Record<string, string> = {
  'image/jpeg': 'jpg',
  'image/png': 'png',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/bmp': 'bmp',
  'image/svg+xml': 'svg',
  'image/tiff': 'tiff',
  'image/heic': 'heic',
  'image/heif': 'heif',
  'image/avif': 'avif',
};

export interface PastedFile {
  name: string;
  type: string;
  size: number;
}

export interface PasteChoice<F> {
  kept: F[];
  tooLarge: number;
  beyondMax: number;
}

/** The first five images, less those over the size limit. */
export function choosePastedImages<F extends PastedFile>(images: readonly F[]): PasteChoice<F> {
  const considered = images.slice(0, MAX_PASTED_IMAGES);
  const kept = considered.filter((f) => f.size <= MAX_PASTED_IMAGE_BYTES);
  return { kept, tooLarge: considered.length - kept.length, beyondMax: images.length - considered.length };
}

export function pastedImageName(file: PastedFile, now: number, position: number): string {
  const trimmed = file.name.trim();
  if (trimmed) return trimmed;
  return `pasted-image-${now}-${position}.${EXTENSIONS[file.type] ?? 'png'}`;
}

/** The feedback after a paste, null when it went through whole. */
export function pasteFeedback(
  choice: { tooLarge: number; beyondMax: number },
  added: number,
  refusedForCli: boolean,
): string | null {
  if (refusedForCli) return `${IMAGE_SUPPORT}，图片已忽略。`;
  if (added === 0) return NOTHING_NEW;
  const reasons: string[] = [];
  if (choice.tooLarge > 0) reasons.push(`${choice.tooLarge} 张超过 ${MAX_PASTED_IMAGE_MB} MB`);
  if (choice.beyondMax > 0) reasons.push(`最多只保留前 ${MAX_PASTED_IMAGES} 张`);
  return reasons.length > 0 ? `已添加 ${added} 张图片，${reasons.join('，')}。` : null;
}

/** The feedback when nothing was left to read. */
export function emptyPasteFeedback(choice: { tooLarge: number }): string {
  return choice.tooLarge > 0
    ? `单张粘贴图片不能超过 ${MAX_PASTED_IMAGE_MB} MB。`
    : '没有可添加的剪贴板图片。';
}
