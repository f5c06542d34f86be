import { useEffect } from 'react';
import { bridge } from '../bridge';
import type { StorageInfo } from '../bridge/types';
import { useLatestAnswer } from '../requests/latestAnswer';

export type StorageInfoView = { info: StorageInfo } | { failure: unknown };

/** Where the program keeps its data, read once per mount; `null` while the answer is on its way. */
export function useStorageInfo(): StorageInfoView | null {
  const { state, load } = useLatestAnswer<StorageInfo>();
  useEffect(() => void load(() => bridge.getStorageInfo()), [load]);
  if (state.data) return { info: state.data };
  return state.error === null ? null : { failure: state.error };
}
