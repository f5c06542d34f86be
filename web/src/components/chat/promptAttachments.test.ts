import { describe, expect, it } from 'vitest';
import { choosePastedImages, emptyPasteFeedback, pastedImageName, pasteFeedback } from './promptAttachments';

const MiB = 1024 * 1024;
const image = (size: number, name = '', type = 'image/png') => ({ name, type, size });

describe('pasted images', () => {
  it('seven images with one of 12 MiB among the first five add four and name both reasons', () => {
    const files = [image(MiB), image(12 * MiB), image(MiB), image(MiB), image(MiB), image(MiB), image(MiB)];
    const choice = choosePastedImages(files);
    expect(choice.kept).toHaveLength(4);
    expect(pasteFeedback(choice, choice.kept.length, false)).toBe(
      '已添加 4 张图片，1 张超过 10 MB，最多只保留前 5 张。',
    );
  });

  it.each([
    ['whole paste', [image(MiB)], 1, false, null],
    ['duplicates only', [image(MiB)], 0, false, '没有可添加的新附件。'],
    [
      'route target Auto',
      [image(MiB)],
      0,
      true,
      '当前仅 Codex、Claude Code 和 Gemini 支持图片附件，图片已忽略。',
    ],
    ['exactly 10 MiB is kept', [image(10 * MiB)], 1, false, null],
  ])('%s', (_name, files, added, refused, text) => {
    expect(pasteFeedback(choosePastedImages(files), added, refused)).toBe(text);
  });

  it('reports an empty paste by its cause', () => {
    expect(emptyPasteFeedback(choosePastedImages([image(11 * MiB)]))).toBe('单张粘贴图片不能超过 10 MB。');
    expect(emptyPasteFeedback(choosePastedImages([]))).toBe('没有可添加的剪贴板图片。');
  });

  it.each([
    [image(1, ' shot.png '), 'shot.png'],
    [image(1, '', 'image/jpeg'), 'pasted-image-42-2.jpg'],
    [image(1, '', 'image/svg+xml'), 'pasted-image-42-2.svg'],
    [image(1, '', 'image/x-unknown'), 'pasted-image-42-2.png'],
  ])('names %o %s', (file, name) => {
    expect(pastedImageName(file, 42, 2)).toBe(name);
  });
});
