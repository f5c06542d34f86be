// What the page knows of the application: its version and its source repository.

import { useEffect, useState } from 'react';
import { version } from '../../../package.json';
import { bridge } from '../bridge';
import { getShell, hasInjectedShell } from '../bridge/shell';

export const APP_VERSION: string = version.trim() || '0.0.0';

// The source repository is a setting of the build (VITE_QUARROW_REPOSITORY_URL); empty, the about
// section's button stays disabled.
export const REPOSITORY_URL: string = String(import.meta.env.VITE_QUARROW_REPOSITORY_URL ?? '').trim();

/** "owner/name" of a repository address, else the address itself. */
export function repositoryName(url: string): string {
  const match = /^https?:\/\/[^/]+\/([^/]+\/[^/#?]+?)(?:\.git)?\/?(?:[#?].*)?$/.exec(url);
  return match ? match[1] : url;
}

/** The version the shell reports, else the one the page was built with. */
export function useAppVersion(): string {
  const [version, setVersion] = useState(APP_VERSION);
  useEffect(() => {
    if (!hasInjectedShell()) return;
    let live = true;
    getShell()
      .app.getVersion()
      .then((v) => {
        const text = String(v ?? '').trim();
        if (live && text) setVersion(text);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return version;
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
