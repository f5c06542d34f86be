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
  fake.readWorkspacePreviewFile.mockImplementation(async (_root: string, path: string) => ({
    exists: true,
    kind: 'text',
    content: disk[path],
    truncated: false,
  }));
  fake.writeWorkspacePreviewFile.mockImplementation(async (_root: string, path: string, text: string) => {
    disk[path] = text;
  });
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
    expect(fake.writeWorkspacePreviewFile).toHaveBeenCalledWith('/r', 'a.txt', 'edited a', 'w');
    expect([disk['a.txt'], doc.dirty, doc.editing, doc.notice]).toEqual(['edited a', false, false, 'Saved.']);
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
