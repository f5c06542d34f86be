// A wait the user may want to end shows its stop only once it has lasted more than a moment, so a
// quick answer does not flash a button.
import { useEffect, useState } from 'react';
import { afterRest } from './afterRest';

/** How long a wait lasts before its stop shows. */
export const SLOW_WAIT_MS = 1000;

/** Whether `waiting` has held for `ms` without a break. */
export function useSlowWait(waiting: boolean, ms = SLOW_WAIT_MS): boolean {
  const [slow, setSlow] = useState(false);
  const [seen, setSeen] = useState(waiting);
  if (seen !== waiting) {
    setSeen(waiting);
    if (!waiting) setSlow(false);
  }
  useEffect(() => (waiting ? afterRest(() => setSlow(true), ms) : undefined), [waiting, ms]);
  return waiting && slow;
}
