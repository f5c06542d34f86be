// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pickChatAttachments } from './attachmentPicker';

let opened: HTMLInputElement[] = [];
beforeEach(() => {
  opened = [];
  vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
    opened.push(this);
  });
});
afterEach(() => vi.restoreAllMocks());

function choose(input: HTMLInputElement, files: File[]) {
  Object.defineProperty(input, 'files', { value: files });
  input.dispatchEvent(new Event('change'));
}

describe('the browser attachment picker', () => {
  it('opens a hidden chooser for several files and answers images as data and other files by name', async () => {
    const answer = pickChatAttachments();
    const [input] = opened;
    expect(input).toMatchObject({ type: 'file', multiple: true, hidden: true, isConnected: true });
    choose(input, [
      new File(['png'], 'shot.png', { type: 'image/png' }),
      new File(['text'], 'notes.md', { type: 'text/markdown' }),
      new File([''], 'Makefile'),
    ]);
    expect(await answer).toEqual([
      { fileName: 'shot.png', path: 'shot.png', previewSource: `data:image/png;base64,${btoa('png')}` },
      { fileName: 'notes.md', path: 'notes.md', previewSource: null },
      { fileName: 'Makefile', path: 'Makefile', previewSource: null },
    ]);
    expect(input.isConnected).toBe(false);
  });

  it.each([
    ['the window regains focus without a choice', () => window.dispatchEvent(new Event('focus'))],
    ['the chooser is cancelled', () => opened[0].dispatchEvent(new Event('cancel'))],
  ])('answers an empty list when %s, once', async (_, close) => {
    vi.useFakeTimers();
    try {
      const answer = pickChatAttachments();
      close();
      await vi.runAllTimersAsync();
      expect(await answer).toEqual([]);
      expect(opened[0].isConnected).toBe(false);
      // A late focus finds nothing left to answer.
      window.dispatchEvent(new Event('focus'));
      await vi.runAllTimersAsync();
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps a choice that arrives right after the focus', async () => {
    vi.useFakeTimers();
    try {
      const answer = pickChatAttachments();
      window.dispatchEvent(new Event('focus'));
      choose(opened[0], [new File(['x'], 'a.txt', { type: 'text/plain' })]);
      await vi.runAllTimersAsync();
      expect(await answer).toEqual([{ fileName: 'a.txt', path: 'a.txt', previewSource: null }]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('answers an empty list when an image cannot be read', async () => {
    vi.spyOn(FileReader.prototype, 'readAsDataURL').mockImplementation(function (this: FileReader) {
      this.dispatchEvent(new ProgressEvent('error'));
    });
    const answer = pickChatAttachments();
    choose(opened[0], [new File(['png'], 'shot.png', { type: 'image/png' })]);
    expect(await answer).toEqual([]);
    expect(opened[0].isConnected).toBe(false);
  });
});
