import { useEffect, useState } from 'react';
import { bridge } from '../bridge';
import type { StorageInfo } from '../bridge/types';

export type StorageInfoView = { info: StorageInfo } | { failure: unknown };

/** Where the program keeps its data, read once per mount; `null` while the answer is on its way. */
export function useStorageInfo(): StorageInfoView | null {
  const [storage, setStorage] = useState<StorageInfoView | null>(null);
  useEffect(() => {
    bridge
      .getStorageInfo()
      .then((info) => setStorage({ info }))
      .catch((failure: unknown) => setStorage({ failure }));
  }, []);
  return storage;
}
