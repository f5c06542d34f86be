import { useCallback, useState } from 'react';
import { answerError } from './failure';
import { useLatest } from './latest';

export interface AnswerState<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
}

/** One answer asked for again and again; only the latest request's answer is kept. */
export function useLatestAnswer<T>() {
  const [state, setState] = useState<AnswerState<T>>({ data: null, error: null, loading: false });
  const latest = useLatest();
  const load = useCallback(
    async (fetch: (() => Promise<T>) | null) => {
      const ticket = latest.take();
      if (!fetch) {
        setState({ data: null, error: null, loading: false });
        return;
      }
      setState((s) => ({ ...s, loading: true, error: null }));
      try {
        const data = await fetch();
        if (latest.holds(ticket)) setState({ data, error: null, loading: false });
      } catch (e) {
        if (latest.holds(ticket)) setState({ data: null, error: answerError(e), loading: false });
      }
    },
    [latest],
  );
  return { state, load };
}
