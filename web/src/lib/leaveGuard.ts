// A view with unsaved changes says so here, and a move away from it asks first.

import { useEffect } from 'react';

const held = new Set<{ question: string }>();

/** While `question` is not null, a move away asks it; a view holds it only while it is shown. */
export function useLeaveGuard(question: string | null): void {
  useEffect(() => {
    if (question === null) return;
    const entry = { question };
    held.add(entry);
    return () => {
      held.delete(entry);
    };
  }, [question]);
}

/** True when nothing holds the page, or the user chose to leave and drop the changes. */
export function mayLeave(): boolean {
  const [first] = held;
  return first === undefined || window.confirm(first.question);
}
