import { describe, expect, it } from 'vitest';
import type { TrashedItem, TrashedItems } from '../../bridge/contract.gen';
import { createPageStore } from '../store';
import { mockBridge } from '../testSupport';

const item = (path: string, copy: boolean): TrashedItem => ({
  path,
  trashedTo: `/home/u/.local/share/Trash/files/${path.replace(/\/$/, '')}`,
  entry: path.replace(/\/$/, ''),
  bin: 'trash',
  copy,
  replaces: copy ? 'sha256:x' : null,
});

// Every discard says where each file's work went and offers it back: the first refusal stops the
// run, and what went before it is still offered.
describe('discards', () => {
  it('offer back what went, up to the first refusal, and say what did not come back', async () => {
    const mock = mockBridge({
      discardGitFile: async (_root: string, path: string) => {
        if (path === 'bad.txt') throw 'refused';
        return [item(path, path === 'a.txt')];
      },
      restoreTrashedItems: async (_root: string, request: TrashedItems) =>
        request.items.map((i) => ({
          path: i.path,
          restored: i.path !== 'dir/',
          error: i.path === 'dir/' ? 'taken' : null,
        })),
    });
    const handle = createPageStore({ bridge: mock.bridge, inPageWindow: () => false });
    const get = () => handle.store.getState();
    get().showGitTab({ id: 'w', rootPath: '/work/w', locationKind: 'local' });
    await get().runGitTabFiles('discard', ['a.txt', 'dir/', 'bad.txt', 'later.txt']);

    const discarded = mock.calls.filter((c) => c.cmd === 'discardGitFile').map((c) => c.args[1]);
    expect(discarded).toEqual(['a.txt', 'dir/', 'bad.txt']);
    expect(get().gitTab?.panelError).toBe('refused');
    const [offer] = get().undoOffers;
    expect(offer.title).toBe('已丢弃 2 个文件的改动');
    expect(offer.message).toContain('a.txt 改动前的内容已存入：/home/u/.local/share/Trash/files/a.txt');
    expect(offer.message).toContain('dir/ 已移到：/home/u/.local/share/Trash/files/dir');

    await get().takeUndo(offer.id);
    const restore = mock.calls.find((c) => c.cmd === 'restoreTrashedItems');
    expect(restore?.args).toEqual(['/work/w', { items: [item('a.txt', true), item('dir/', false)] }, 'w']);
    expect(get().undoOffers[0].failure).toBe('dir/ 没有恢复：taken');
  });
});
