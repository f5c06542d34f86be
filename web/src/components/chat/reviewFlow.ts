// The inline review dialog's state and transitions: pick a preset, then a base branch, a commit
// or custom instructions, and turn the choice into the "/review" message sent to the CLI.

export type ReviewStep = 'preset' | 'baseBranch' | 'commit' | 'custom';

export interface ReviewBranch {
  name: string;
}

export interface ReviewCommit {
  sha: string;
  summary?: string | null;
  author?: string | null;
}

export interface ReviewFlowState {
  workspaceName: string;
  step: ReviewStep;
  branches: ReviewBranch[];
  commits: ReviewCommit[];
  isLoadingBranches: boolean;
  isLoadingCommits: boolean;
  selectedBranch: string;
  selectedCommitSha: string;
  selectedCommitTitle: string;
  customInstructions: string;
  error: string | null;
  isSubmitting: boolean;
  presetIndex: number;
  branchIndex: number;
  commitIndex: number;
}

export const PRESETS: { label: string; note?: string; step: ReviewStep | null }[] = [
  { label: 'Review Against Base Branch', note: 'PR-style', step: 'baseBranch' },
  { label: 'Review Uncommitted Changes', step: null },
  { label: 'Review a Commit', step: 'commit' },
  { label: 'Custom Review Instructions', step: 'custom' },
];

export const STEP_TITLES: Record<ReviewStep, string> = {
  preset: 'Select Review Preset',
  baseBranch: 'Select Base Branch',
  commit: 'Select Commit to Review',
  custom: 'Custom Review Instructions',
};

export const LOAD_FAILED = 'Unable to load Git history for review.';
export const START_FAILED = 'Unable to start review.';

export function openReview(workspaceName: string): ReviewFlowState {
  return {
    workspaceName,
    step: 'preset',
    branches: [],
    commits: [],
    isLoadingBranches: true,
    isLoadingCommits: true,
    selectedBranch: '',
    selectedCommitSha: '',
    selectedCommitTitle: '',
    customInstructions: '',
    error: null,
    isSubmitting: false,
    presetIndex: 0,
    branchIndex: 0,
    commitIndex: 0,
  };
}

const commitTitle = (c: ReviewCommit) => c.summary || c.sha;

export function defaultBranch(branches: readonly ReviewBranch[]): string {
  if (branches.some((b) => b.name === 'main')) return 'main';
  return branches[0]?.name ?? '';
}

/** The git lists arrived; choices the user made meanwhile stay. */
export function gitLoaded(
  s: ReviewFlowState,
  branches: ReviewBranch[],
  commits: ReviewCommit[],
): ReviewFlowState {
  const branch = s.selectedBranch || defaultBranch(branches);
  const first = commits[0];
  const keepCommit = s.selectedCommitSha !== '';
  const fallback = defaultBranch(branches);
  return {
    ...s,
    branches,
    commits,
    isLoadingBranches: false,
    isLoadingCommits: false,
    selectedBranch: branch,
    selectedCommitSha: keepCommit ? s.selectedCommitSha : (first?.sha ?? ''),
    selectedCommitTitle: keepCommit ? s.selectedCommitTitle : first ? commitTitle(first) : '',
    branchIndex: Math.max(
      0,
      branches.findIndex((b) => b.name === fallback),
    ),
    commitIndex: 0,
  };
}

export function gitFailed(s: ReviewFlowState, message: string | null): ReviewFlowState {
  return { ...s, isLoadingBranches: false, isLoadingCommits: false, error: message || LOAD_FAILED };
}

export function chooseStep(s: ReviewFlowState, step: ReviewStep): ReviewFlowState {
  const first = s.commits[0];
  const fillCommit = s.selectedCommitSha === '' && first !== undefined;
  return {
    ...s,
    step,
    error: null,
    branchIndex: 0,
    commitIndex: 0,
    selectedBranch: s.selectedBranch || defaultBranch(s.branches),
    selectedCommitSha: fillCommit ? first.sha : s.selectedCommitSha,
    selectedCommitTitle: fillCommit ? commitTitle(first) : s.selectedCommitTitle,
  };
}

export function backToPresets(s: ReviewFlowState): ReviewFlowState {
  return { ...s, step: 'preset', presetIndex: 0, error: null };
}

export const filterBranches = (branches: readonly ReviewBranch[], text: string) => {
  const q = text.trim().toLowerCase();
  return branches.filter((b) => b.name.toLowerCase().includes(q));
};

export const filterCommits = (commits: readonly ReviewCommit[], text: string) => {
  const q = text.trim().toLowerCase();
  return commits.filter((c) =>
    [commitTitle(c), c.sha, c.author ?? ''].some((v) => v.toLowerCase().includes(q)),
  );
};

export function chooseBranch(s: ReviewFlowState, name: string): ReviewFlowState {
  return { ...s, selectedBranch: name, error: null };
}

export function chooseCommit(s: ReviewFlowState, c: ReviewCommit): ReviewFlowState {
  return { ...s, selectedCommitSha: c.sha, selectedCommitTitle: commitTitle(c), error: null };
}

const wrap = (i: number, n: number) => ((i % n) + n) % n;

/** ArrowUp (-1) or ArrowDown (+1) in the current step. */
export function moveHighlight(s: ReviewFlowState, delta: 1 | -1): ReviewFlowState {
  if (s.step === 'preset') return { ...s, presetIndex: wrap(s.presetIndex + delta, PRESETS.length) };
  if (s.step === 'baseBranch') {
    if (s.branches.length === 0) return s;
    const at = s.branches.findIndex((b) => b.name === s.selectedBranch);
    const i = wrap((at < 0 ? s.branchIndex : at) + delta, s.branches.length);
    return { ...chooseBranch(s, s.branches[i].name), branchIndex: i };
  }
  if (s.step === 'commit') {
    if (s.commits.length === 0) return s;
    const at = s.commits.findIndex((c) => c.sha === s.selectedCommitSha);
    const i = wrap((at < 0 ? s.commitIndex : at) + delta, s.commits.length);
    return { ...chooseCommit(s, s.commits[i]), commitIndex: i };
  }
  return s;
}

/** The message of the current step's choice, or the error that keeps it from being sent. */
export function reviewMessage(s: ReviewFlowState): { message: string } | { error: string } {
  if (s.step === 'baseBranch') {
    const branch = s.selectedBranch.trim();
    return branch ? { message: `/review base ${branch}` } : { error: 'Choose a base branch.' };
  }
  if (s.step === 'commit') {
    const sha = s.selectedCommitSha.trim();
    if (!sha) return { error: 'Choose a commit to review.' };
    const title = s.selectedCommitTitle.trim();
    return { message: title ? `/review commit ${sha} ${title}` : `/review commit ${sha}` };
  }
  if (s.step === 'custom') {
    const text = s.customInstructions.trim();
    return text ? { message: `/review custom ${text}` } : { error: 'Enter custom review instructions.' };
  }
  return { message: '/review' };
}

export function canStart(s: ReviewFlowState): boolean {
  if (s.isSubmitting) return false;
  if (s.step === 'baseBranch') return s.selectedBranch.trim() !== '';
  if (s.step === 'commit') return s.selectedCommitSha.trim() !== '';
  if (s.step === 'custom') return s.customInstructions.trim() !== '';
  return false;
}

export type ReviewKeyResult =
  | { kind: 'state'; state: ReviewFlowState }
  | { kind: 'close' }
  | { kind: 'send'; message: string; state: ReviewFlowState }
  | { kind: 'swallow' }
  | { kind: 'pass' };

/** What the dialog does with a key pressed anywhere in the prompt bar while it is open. */
export function reviewKey(s: ReviewFlowState, key: string, shift: boolean): ReviewKeyResult {
  const handled = ['Enter', 'Escape', 'ArrowUp', 'ArrowDown'].includes(key);
  if (s.isSubmitting) return handled ? { kind: 'swallow' } : { kind: 'pass' };
  if (key === 'Escape')
    return s.step === 'preset' ? { kind: 'close' } : { kind: 'state', state: backToPresets(s) };
  if (key === 'ArrowUp' || key === 'ArrowDown') {
    // In the instructions text area the arrows move the caret as in any text area.
    if (s.step === 'custom') return { kind: 'pass' };
    const next = moveHighlight(s, key === 'ArrowDown' ? 1 : -1);
    return next === s ? { kind: 'swallow' } : { kind: 'state', state: next };
  }
  if (key === 'Enter' && !shift) {
    if (s.step === 'preset') return choosePreset(s, PRESETS[s.presetIndex] ? s.presetIndex : 0);
    return confirm(s);
  }
  return { kind: 'pass' };
}

export function choosePreset(s: ReviewFlowState, index: number): ReviewKeyResult {
  const step = PRESETS[index]?.step;
  if (step === undefined) return { kind: 'swallow' };
  if (step === null)
    return { kind: 'send', message: '/review', state: { ...s, isSubmitting: true, error: null } };
  return { kind: 'state', state: chooseStep(s, step) };
}

export function confirm(s: ReviewFlowState): ReviewKeyResult {
  const result = reviewMessage(s);
  if ('error' in result) return { kind: 'state', state: { ...s, error: result.error } };
  return { kind: 'send', message: result.message, state: { ...s, isSubmitting: true, error: null } };
}
