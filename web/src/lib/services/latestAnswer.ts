import { useCallback, useRef, useState } from 'react';

export interface AnswerState<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** One answer asked for again and again; only the latest request's answer is kept. */
export function useLatestAnswer<T>() {
  const [state, setState] = useState<AnswerState<T>>({ data: null, error: null, loading: false });
  const counter = useRef(0);
  const load = useCallback(async (fetch: (() => Promise<T>) | null) => {
    const ticket = ++counter.current;
    if (!fetch) {
      setState({ data: null, error: null, loading: false });
      return;
    }
    setState((s) => ({ ...s, loading: true, error: null }));
    try {
      const data = await fetch();
      if (ticket === counter.current) setState({ data, error: null, loading: false });
    } catch (e) {
      if (ticket === counter.current) setState({ data: null, error: errorText(e), loading: false });
    }
  }, []);
  return { state, load };
}
