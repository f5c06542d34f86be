// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import type { DiffDialogState } from '../../lib/store/git/workbenchTypes';
import { DiffDialog } from './DiffDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement;

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
});

function show(diff: DiffDialogState['diff']) {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  const state: DiffDialogState = {
    source: 'worktree',
    file: { path: 'dump.csv', status: 'added', additions: 5000000, deletions: 0 },
    diff,
    loading: false,
    error: null,
  };
  act(() =>
    root?.render(<DiffDialog state={state} style="unified" onStyleChange={() => {}} onClose={() => {}} />),
  );
}

describe('diff dialog', () => {
  it('says a diff is too large to show, with its counts and no style switch', () => {
    show({ diff: '', isBinary: false, tooLarge: true });
    expect(container.querySelector('[data-diff-too-large]')?.textContent).toContain('+5000000 / -0');
    expect(container.querySelector('[aria-label="Diff style"]')).toBeNull();
  });

  it('an empty diff that is not too large still says there is none', () => {
    show({ diff: '', isBinary: false, tooLarge: false });
    expect(container.querySelector('[data-diff-too-large]')).toBeNull();
    expect(container.textContent).toContain('No diff available.');
  });
});
