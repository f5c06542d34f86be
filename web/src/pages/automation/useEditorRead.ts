// An editor's draft kept in step with its reads. Each read that lands starts the draft afresh, or
// says why it could not. A record another page stored while the editor is open (a live read) takes
// the unsaved edits onto it; where both changed one thing the edit stays, the save stays on the
// older version (the native side refuses it with the clash) and the editor says so at once.

import { useState } from 'react';
import { liveClashNotice, rebaseEdits } from '../../lib/store/automation/rebaseEdits';
import type { EditorLoad } from '../../lib/store/automation/state';

interface Stored {
  id: string;
  updatedAt: string;
}

export interface EditorRead<R extends Stored | null, D> {
  answer: EditorLoad<R>['answer'];
  /** "任务", "工作流": what the clash notice names. */
  what: string;
  draft: D;
  draftOf: (record: R) => D;
  setDraft: (draft: D) => void;
  setError: (error: string | null) => void;
  /** The rebased draft made whole again (the page's own view state kept). */
  settle?: (rebased: D, mine: D) => D;
  /** Paths that are the page's own and never a clash. */
  own?: (path: string) => boolean;
  onLoaded?: (id: string | null) => void;
}

/** The `updatedAt` the draft stands on, and how a save moves it. */
export function useEditorRead<R extends Stored | null, D>(read: EditorRead<R, D>) {
  const { answer, draft } = read;
  const [seen, setSeen] = useState(answer);
  const [basedOn, setBasedOn] = useState<string | null>(null);
  if (seen !== answer) {
    setSeen(answer);
    const before = seen && 'record' in seen ? seen.record : null;
    if (answer && 'error' in answer) read.setError(answer.error);
    else if (answer?.live && answer.record?.updatedAt === basedOn) {
      // This editor's own save, told back: the draft already holds it.
    } else if (answer?.live && answer.record && before?.id === answer.record.id) {
      const { rebased, clashes } = rebaseEdits(draft, read.draftOf(before), read.draftOf(answer.record));
      read.setDraft(read.settle ? read.settle(rebased, draft) : rebased);
      const real = clashes.filter((c) => !read.own?.(c));
      if (real.length) read.setError(liveClashNotice(read.what, real));
      else setBasedOn(answer.record.updatedAt);
    } else if (answer) {
      read.setDraft(read.draftOf(answer.record));
      setBasedOn(answer.record?.updatedAt ?? null);
      read.setError(null);
      read.onLoaded?.(answer.for);
    }
  }
  return { basedOn, saved: (stored: Stored) => setBasedOn(stored.updatedAt), fresh: seen !== answer };
}
