// @vitest-environment jsdom
import { act, useEffect } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({ readWorkspacePreviewFile: vi.fn(), writeWorkspacePreviewFile: vi.fn() }));
vi.mock('../bridge', () => ({ bridge: fake }));

import { usePreviewDocument, type PreviewDocument } from './previewDocument';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const workspace = { id: 'w', rootPath: '/r' };
const disk: Record<string, string> = {};
let doc: PreviewDocument;
let root: Root;

function Probe({ path, report }: { path: string; report(d: PreviewDocument): void }) {
  const d = usePreviewDocument(workspace, path);
  useEffect(() => {
    report(d);
  });
  return null;
}

const show = (path: string) =>
  act(async () =>
    root.render(
      <Probe
        path={path}
        report={(d) => {
          doc = d;
        }}
      />,
    ),
  );
const settle = () => act(async () => {});
const poll = () => act(async () => vi.advanceTimersByTimeAsync(2000));

beforeEach(() => {
  vi.useFakeTimers();
  Object.assign(disk, { 'a.txt': 'one', 'b.txt': 'bee' });
  // The native side's rule: a save names the version it replaces, and is refused when the file changed.
  fake.readWorkspacePreviewFile.mockImplementation(async (_root: string, path: string) => ({
    exists: path in disk,
    kind: 'text',
    content: disk[path] ?? '',
    truncated: false,
    version: path in disk ? `v:${disk[path]}` : null,
  }));
  fake.writeWorkspacePreviewFile.mockImplementation(
    async (_root: string, path: string, text: string, base: string | null) => {
      const now = path in disk ? `v:${disk[path]}` : null;
      if (now !== base) throw 'changed since it was read';
      disk[path] = text;
      return { version: `v:${text}` };
    },
  );
  root = createRoot(document.createElement('div'));
});

afterEach(() => {
  act(() => root.unmount());
  vi.useRealTimers();
  vi.resetAllMocks();
});

describe('a previewed file', () => {
  it('follows the disk until edited, then holds each newer version until the user picks', async () => {
    await show('a.txt');
    await settle();
    expect(doc.shown).toBe('one');

    disk['a.txt'] = 'two';
    await poll();
    expect([doc.shown, doc.notice, doc.pending]).toEqual(['two', 'File updated from disk.', null]);

    act(() => doc.setEditing(true));
    act(() => doc.edit('mine'));
    disk['a.txt'] = 'three';
    await poll();
    await poll();
    expect([doc.shown, doc.dirty, doc.pending?.count]).toEqual(['mine', true, 1]);
    disk['a.txt'] = 'four';
    await poll();
    expect(doc.pending?.count).toBe(2);

    act(() => doc.discard());
    await settle();
    expect([doc.shown, doc.dirty, doc.editing, doc.pending, doc.notice]).toEqual([
      'four',
      false,
      false,
      null,
      'Reloaded newer disk version.',
    ]);
  });

  it('keeps the edits of a file left for another and saves them when it comes back', async () => {
    await show('a.txt');
    await settle();
    act(() => doc.setEditing(true));
    act(() => doc.edit('edited a'));
    await show('b.txt');
    await settle();
    expect(doc.shown).toBe('bee');

    const reads = fake.readWorkspacePreviewFile.mock.calls.length;
    await show('a.txt');
    await settle();
    expect([doc.shown, doc.dirty, doc.editing]).toEqual(['edited a', true, true]);
    expect(fake.readWorkspacePreviewFile.mock.calls.length).toBe(reads);

    await act(() => doc.save());
    expect(fake.writeWorkspacePreviewFile).toHaveBeenCalledWith('/r', 'a.txt', 'edited a', 'v:one', 'w');
    expect([disk['a.txt'], doc.dirty, doc.editing, doc.notice]).toEqual(['edited a', false, false, 'Saved.']);
  });

  // A change on disk, seen by the poll or made just before the save, is never written over: the save
  // is refused with the native side's reason, and the page offers the disk's file or both.
  it.each([
    ['seen by the poll', true],
    ['made just before the save', false],
  ])('a save after a change on disk %s is refused and loses nothing', async (_name, polled) => {
    delete disk['a (我的修改).txt'];
    for (const choice of ['reload', 'keep both'] as const) {
      disk['a.txt'] = 'one';
      await show(choice === 'reload' ? 'a.txt' : 'b.txt');
      await show('a.txt');
      await settle();
      act(() => doc.setEditing(true));
      act(() => doc.edit(`mine, ${choice}`));
      const shell = `from a shell, ${choice}`;
      disk['a.txt'] = shell;
      if (polled) await poll();
      await act(() => doc.save());
      expect(disk['a.txt']).toBe(shell);
      expect(doc.conflict?.reason).toBe('changed since it was read');
      if (choice === 'reload') act(() => doc.discard());
      else await act(async () => void (await doc.keepBoth()));
      expect([doc.shown, doc.dirty, doc.conflict]).toEqual([shell, false, null]);
    }
    expect(disk['a (我的修改).txt']).toBe('mine, keep both');
    expect(doc.notice).toBe('你的修改已另存为 a (我的修改).txt。');
  });

  it.each([
    [
      'a missing file',
      async () => ({ exists: false, kind: 'text', content: '', truncated: false }),
      'File no longer exists.',
    ],
    ['a failed read', async () => Promise.reject(new Error('denied')), 'denied'],
    ['a failed read that says nothing', async () => Promise.reject(''), 'Unable to load file preview.'],
  ])('%s is told', async (_name, read, text) => {
    fake.readWorkspacePreviewFile.mockImplementation(read);
    await show('a.txt');
    await settle();
    expect([doc.loadError, doc.loading]).toEqual([text, false]);
  });

  it.each([
    ['read whole', {}, true],
    ['cut at the preview limit', { truncated: true }, false],
    ['past what a save carries to its host', { readOnlyReason: '文件超过 SSH 工作区一次保存的上限' }, false],
  ])('a text %s is editable: %s', async (_what, answer, editable) => {
    fake.readWorkspacePreviewFile.mockResolvedValue({
      exists: true,
      kind: 'text',
      content: 'big',
      truncated: false,
      version: 'v:big',
      ...answer,
    });
    await show('a.txt');
    await settle();
    expect([doc.editable, doc.file?.readOnlyReason ?? null]).toEqual([
      editable,
      'readOnlyReason' in answer ? answer.readOnlyReason : null,
    ]);
  });

  it('a failed save keeps the edits and says why', async () => {
    fake.writeWorkspacePreviewFile.mockRejectedValue(new Error('disk full'));
    await show('a.txt');
    await settle();
    act(() => doc.setEditing(true));
    act(() => doc.edit('unsaved'));
    await act(() => doc.save());
    expect([doc.saveError, doc.shown, doc.dirty, doc.saving]).toEqual(['disk full', 'unsaved', true, false]);
  });
});
