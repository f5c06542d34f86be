import { afterEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({ getGitFileDiff: vi.fn() }));
vi.mock('../bridge', () => ({ bridge: fake }));

import { recordedChangeDiff, worktreeChangeDiff } from './turnChangeDiff';

afterEach(() => vi.resetAllMocks());

const change = (diff: string) => ({ path: 'a.ts', previousPath: null, status: 'modified', diff });
const worktree = { path: 'a.ts', status: 'modified', diff: '@@ -1 +1 @@\n-a\n+b', isBinary: false };

describe('a turn change diff', () => {
  it.each([
    [
      'the worktree has a diff',
      'recorded',
      () => fake.getGitFileDiff.mockResolvedValue(worktree),
      'worktree',
    ],
    [
      'the worktree shows none',
      'recorded',
      () => fake.getGitFileDiff.mockResolvedValue({ ...worktree, diff: ' \n' }),
      'recorded',
    ],
    [
      'the read fails and the turn recorded one',
      'recorded',
      () => fake.getGitFileDiff.mockRejectedValue('no repo'),
      'recorded',
    ],
    [
      'the read fails and the turn recorded none',
      '  ',
      () => fake.getGitFileDiff.mockRejectedValue('no repo'),
      'error',
    ],
  ])('when %s', async (_case, recorded, answer, shows) => {
    answer();
    const got = await worktreeChangeDiff('/r', 'w', change(recorded));
    expect(fake.getGitFileDiff).toHaveBeenCalledWith('/r', 'a.ts', 'w');
    const expected = {
      worktree: { diff: worktree, error: null },
      recorded: { diff: recordedChangeDiff(change(recorded)), error: null },
      error: { diff: null, error: 'no repo' },
    }[shows];
    expect(got).toEqual(expected);
  });
});
