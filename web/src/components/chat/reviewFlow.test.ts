import { describe, expect, it } from 'vitest';
import {
  chooseStep,
  gitFailed,
  gitLoaded,
  openReview,
  reviewKey,
  reviewMessage,
  type ReviewFlowState,
} from './reviewFlow';

const commits = [
  { sha: 'aaaaaaa1111', summary: 'Fix parser', author: 'Ann' },
  { sha: 'bbbbbbb2222', summary: '', author: 'Bob' },
];
const loaded = (branches: string[]) =>
  gitLoaded(
    openReview('svc'),
    branches.map((name) => ({ name })),
    commits,
  );

const stateOf = (r: ReturnType<typeof reviewKey>): ReviewFlowState => {
  if (r.kind !== 'state' && r.kind !== 'send') throw new Error(`no state: ${r.kind}`);
  return r.state;
};

describe('the review flow', () => {
  it.each([
    [['develop', 'main'], 'main', 1],
    [['develop', 'release'], 'develop', 0],
    [[], '', 0],
  ])('branches %j preselect %j', (branches, chosen, index) => {
    const s = loaded(branches);
    expect([s.selectedBranch, s.branchIndex, s.selectedCommitSha, s.selectedCommitTitle]).toEqual([
      chosen,
      index,
      'aaaaaaa1111',
      'Fix parser',
    ]);
  });

  it('keeps a choice made while loading and reports a failed load', () => {
    const early = { ...openReview('svc'), selectedBranch: 'develop' };
    expect(gitLoaded(early, [{ name: 'main' }], []).selectedBranch).toBe('develop');
    expect(gitFailed(openReview('svc'), null).error).toBe('Unable to load Git history for review.');
  });

  it.each<[Partial<ReviewFlowState>, string]>([
    [{ step: 'preset' }, '/review'],
    [{ step: 'baseBranch', selectedBranch: ' main ' }, '/review base main'],
    [
      { step: 'commit', selectedCommitSha: 'abc', selectedCommitTitle: ' Fix it ' },
      '/review commit abc Fix it',
    ],
    [{ step: 'commit', selectedCommitSha: 'abc', selectedCommitTitle: '  ' }, '/review commit abc'],
    [{ step: 'custom', customInstructions: ' look at locks ' }, '/review custom look at locks'],
    [{ step: 'baseBranch', selectedBranch: '' }, 'Choose a base branch.'],
    [{ step: 'commit', selectedCommitSha: ' ' }, 'Choose a commit to review.'],
    [{ step: 'custom', customInstructions: '' }, 'Enter custom review instructions.'],
  ])('%j gives %j', (over, text) => {
    const result = reviewMessage({ ...openReview('svc'), ...over });
    expect('message' in result ? result.message : result.error).toBe(text);
  });

  it('wraps the arrow keys through presets and commits', () => {
    let s = loaded(['main']);
    s = stateOf(reviewKey(s, 'ArrowUp', false));
    expect(s.presetIndex).toBe(3);
    s = stateOf(reviewKey(s, 'ArrowDown', false));
    expect(s.presetIndex).toBe(0);
    s = chooseStep(s, 'commit');
    s = stateOf(reviewKey(s, 'ArrowDown', false));
    expect([s.selectedCommitSha, s.selectedCommitTitle]).toEqual(['bbbbbbb2222', 'bbbbbbb2222']);
    s = stateOf(reviewKey(s, 'ArrowDown', false));
    expect(s.selectedCommitSha).toBe('aaaaaaa1111');
    expect(reviewKey(chooseStep(s, 'custom'), 'ArrowDown', false)).toEqual({ kind: 'pass' });
  });

  it('sends uncommitted changes at once, steps back on Escape and swallows keys while sending', () => {
    const s = loaded(['main']);
    const uncommitted = reviewKey({ ...s, presetIndex: 1 }, 'Enter', false);
    expect(uncommitted).toMatchObject({ kind: 'send', message: '/review' });
    const commit = stateOf(reviewKey({ ...s, presetIndex: 2 }, 'Enter', false));
    expect(commit.step).toBe('commit');
    expect(stateOf(reviewKey(commit, 'Escape', false)).step).toBe('preset');
    expect(reviewKey(s, 'Escape', false)).toEqual({ kind: 'close' });
    expect(reviewKey({ ...commit, isSubmitting: true }, 'Escape', false)).toEqual({ kind: 'swallow' });
    expect(reviewKey(commit, 'a', false)).toEqual({ kind: 'pass' });
    expect(reviewKey({ ...s, presetIndex: 9 }, 'Enter', false)).toMatchObject({ kind: 'state' });
  });
});
