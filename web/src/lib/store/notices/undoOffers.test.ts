import { describe, expect, it, vi } from 'vitest';
import { settle, started, withStoreTestClock } from '../testSupport';
import { UNDO_OFFER_MS } from './undoOffers';

// An offer holds its removal's last step until it ends, by itself or by the user; an undo in time
// runs instead of it, and one that brought back only part says why and may be tried again.
describe('undo offers', () => {
  withStoreTestClock();

  it.each([
    ['its time runs out', 'time', 1],
    ['the user closes it', 'close', 1],
    ['the user undoes it', 'undo', 0],
  ])('when %s the removal settles %i time(s)', async (_name, how, settled) => {
    const { get } = await started();
    const settle_ = vi.fn();
    const undo = vi.fn(async () => null);
    const id = get().offerUndo({ title: 't', message: 'm', undo, settle: settle_ });
    await settle(UNDO_OFFER_MS / 2);
    expect(get().undoOffers.map((o) => o.id)).toEqual([id]);
    if (how === 'close') get().endUndoOffer(id);
    if (how === 'undo') await get().takeUndo(id);
    await settle(UNDO_OFFER_MS);
    expect(get().undoOffers).toEqual([]);
    expect(settle_).toHaveBeenCalledTimes(settled);
    expect(undo).toHaveBeenCalledTimes(how === 'undo' ? 1 : 0);
  });

  it('an undo that fails keeps the offer with its reason until one succeeds', async () => {
    const { get } = await started();
    const answers = ['a.txt 没有恢复：原位置已有同名的项目，没有覆盖它。', null];
    const id = get().offerUndo({ title: 't', message: 'm', undo: async () => answers.shift() ?? null });
    await get().takeUndo(id);
    expect(get().undoOffers).toMatchObject([
      { id, undoing: false, failure: expect.stringContaining('a.txt') },
    ]);
    await get().takeUndo(id);
    expect(get().undoOffers).toEqual([]);
  });
});
