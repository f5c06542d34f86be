import { useEffect, useRef, useState } from 'react';
import {
  PRESETS,
  STEP_TITLES,
  backToPresets,
  canStart,
  chooseBranch,
  chooseCommit,
  choosePreset,
  confirm,
  filterBranches,
  filterCommits,
  type ReviewFlowState,
  type ReviewKeyResult,
} from './reviewFlow';

export interface ReviewFlowProps {
  flow: ReviewFlowState;
  setFlow: (next: ReviewFlowState) => void;
  /** Carries out a key or click result: close, send or a new state. */
  onResult: (result: ReviewKeyResult) => void;
  onClose: () => void;
}

/** The review dialog inside the prompt box. */
export function ReviewFlow({ flow, setFlow, onResult, onClose }: ReviewFlowProps) {
  const [search, setSearch] = useState('');
  const field = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  const [hover, setHover] = useState<number | null>(null);
  const titleId = 'review-flow-title';

  const [seenStep, setSeenStep] = useState(flow.step);
  if (seenStep !== flow.step) {
    setSeenStep(flow.step);
    setSearch('');
    setHover(null);
  }
  useEffect(() => {
    if (flow.step !== 'preset') field.current?.focus();
  }, [flow.step]);

  const submitting = flow.isSubmitting;
  const shownBranches = filterBranches(flow.branches, search);
  const shownCommits = filterCommits(flow.commits, search);

  const row = (
    key: string,
    active: boolean,
    chosen: boolean,
    onPick: () => void,
    onEnter: () => void,
    body: React.ReactNode,
  ) => (
    <li
      key={key}
      role="option"
      aria-selected={chosen}
      data-active={active && !chosen ? 'true' : undefined}
      className={`flex cursor-default items-center gap-2 rounded px-2 py-1 ${active && !chosen ? 'bg-[var(--color-accent-soft,#e8eefc)]' : ''}`}
      onMouseEnter={onEnter}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onPick}
    >
      <span aria-hidden="true" className="w-3">
        {chosen ? '✓' : ''}
      </span>
      {body}
    </li>
  );

  const stateRow = (text: string) => (
    <li role="option" aria-selected={false} aria-disabled>
      {text}
    </li>
  );

  const pickStep = (p: {
    hint: string;
    search: string;
    list: string;
    loading: string | null;
    empty: string;
    rows: React.ReactNode[];
  }) => (
    <div className="mt-1">
      <p className="text-xs">{p.hint}</p>
      <input
        ref={field}
        aria-label={p.search}
        placeholder={p.search}
        className="w-full rounded border px-1"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <ul
        role="listbox"
        aria-label={p.list}
        className="mt-1 max-h-40 overflow-y-auto"
        onMouseLeave={() => setHover(null)}
      >
        {p.loading ? stateRow(p.loading) : p.rows.length === 0 ? stateRow(p.empty) : p.rows}
      </ul>
    </div>
  );

  return (
    <section
      role="dialog"
      aria-labelledby={titleId}
      className="mb-2 rounded border border-[var(--color-border)] p-2 text-sm"
      data-review-flow={flow.step}
    >
      <header className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <h2 id={titleId} className="text-sm font-semibold">
            {STEP_TITLES[flow.step]}
          </h2>
          <p className="text-xs">{flow.workspaceName}</p>
        </div>
        {flow.step !== 'preset' && (
          <div role="toolbar" aria-label={STEP_TITLES[flow.step]} className="flex gap-1">
            <button type="button" disabled={submitting} onClick={() => setFlow(backToPresets(flow))}>
              Back
            </button>
            <button type="button" disabled={!canStart(flow)} onClick={() => onResult(confirm(flow))}>
              Start Review
            </button>
          </div>
        )}
        <button type="button" onClick={onClose}>
          Close
        </button>
      </header>

      {flow.step === 'preset' && (
        <ul role="listbox" aria-label={STEP_TITLES.preset} className="mt-1">
          {PRESETS.map((p, i) => (
            <li
              key={p.label}
              role="option"
              aria-selected={flow.presetIndex === i}
              aria-disabled={submitting || undefined}
              className={`cursor-default rounded px-2 py-1 ${flow.presetIndex === i ? 'bg-[var(--color-accent-soft,#e8eefc)]' : ''}`}
              onMouseEnter={() => setFlow({ ...flow, presetIndex: i })}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => !submitting && onResult(choosePreset(flow, i))}
            >
              {p.label}
              {p.note && <span className="ml-2 rounded border px-1 text-[10px]">{p.note}</span>}
            </li>
          ))}
        </ul>
      )}

      {flow.step === 'baseBranch' &&
        pickStep({
          hint: 'Pick a recent local branch.',
          search: 'Type to search branches',
          list: 'Base branches',
          loading: flow.isLoadingBranches ? 'Loading branches…' : null,
          empty: 'No branches found.',
          rows: shownBranches.map((b) => {
            const index = flow.branches.indexOf(b);
            return row(
              b.name,
              hover === index,
              flow.selectedBranch === b.name,
              () => setFlow(chooseBranch(flow, b.name)),
              () => setHover(index),
              <span>{b.name}</span>,
            );
          }),
        })}

      {flow.step === 'commit' &&
        pickStep({
          hint: 'Select a recent commit.',
          search: 'Type to search commits',
          list: 'Commits',
          loading: flow.isLoadingCommits ? 'Loading commits…' : null,
          empty: 'No commits found.',
          rows: shownCommits.map((c) => {
            const index = flow.commits.indexOf(c);
            return row(
              c.sha,
              hover === index,
              flow.selectedCommitSha === c.sha,
              () => setFlow(chooseCommit(flow, c)),
              () => setHover(index),
              <span className="min-w-0">
                <span className="block truncate">{c.summary || c.sha}</span>
                <span className="block text-xs">{c.sha.slice(0, 7)}</span>
              </span>,
            );
          }),
        })}

      {flow.step === 'custom' && (
        <label className="mt-1 block">
          <span className="text-xs">Instructions</span>
          <textarea
            ref={field}
            rows={6}
            className="w-full rounded border px-1"
            placeholder="Explain what you want the review to focus on."
            value={flow.customInstructions}
            onChange={(e) => setFlow({ ...flow, customInstructions: e.target.value, error: null })}
          />
        </label>
      )}

      {flow.error && (
        <p role="alert" className="mt-1 text-xs text-red-700">
          {flow.error}
        </p>
      )}
    </section>
  );
}
