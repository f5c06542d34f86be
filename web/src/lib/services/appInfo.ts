// What the page knows of the application: its version and its source repository.

import { useEffect } from 'react';
import { bridge } from '../bridge';
import { pageStore, usePageStore } from '../store/store';

// The source repository is a setting of the build (VITE_QUARROW_REPOSITORY_URL); empty, the about
// section's button stays disabled.
export const REPOSITORY_URL: string = String(import.meta.env.VITE_QUARROW_REPOSITORY_URL ?? '').trim();

/** "owner/name" of a repository address, else the address itself. */
export function repositoryName(url: string): string {
  const match = /^https?:\/\/[^/]+\/([^/]+\/[^/#?]+?)(?:\.git)?\/?(?:[#?].*)?$/.exec(url);
  return match ? match[1] : url;
}

/** The version the shell reports, else the one the page was built with; the store reads it once. */
export function useAppVersion(): string {
  useEffect(() => void pageStore.store.getState().readAppVersion(), []);
  return usePageStore((s) => s.appVersion);
}

/** Opens the source repository in the system browser, else in a window of the page's own. */
export async function openRepository(): Promise<void> {
  let opened: boolean;
  try {
    opened = await bridge.openExternalUrl(REPOSITORY_URL);
  } catch {
    opened = false;
  }
  if (!opened) window.open(REPOSITORY_URL, '_blank', 'noopener,noreferrer');
}
